# The VITREL documentation: user guide, results-file layout, command line and
# the vitrelkit reference. Built by CMake (target vitrel_docs) with vitrelkit
# from the build tree on PYTHONPATH; its examples run with the doctest builder.
import os

project = "VITREL"
author = "VITREL maintainers"
copyright = "VITREL maintainers"
version = release = os.environ.get("VITREL_VERSION", "")

extensions = ["sphinx.ext.autodoc", "sphinx.ext.napoleon", "sphinx.ext.doctest"]
exclude_patterns = ["_build"]
html_theme = "alabaster"
html_title = f"VITREL {version}".strip()
html_static_path = []
# One self-contained folder: no source copies, no search index that needs a server.
html_copy_source = False
html_show_sourcelink = False

autodoc_member_order = "bysource"
autodoc_default_options = {"members": True, "undoc-members": True}
# The compiled functions carry their signature as the docstring's first line.
autodoc_docstring_signature = True
napoleon_numpy_docstring = True

# The examples run in a folder holding the small structures they name; the
# test that runs them starts the build there (vitrelkit resolves relative
# paths against the directory the process started in).
doctest_global_setup = """
import numpy as np
import vitrelkit as vk
"""
