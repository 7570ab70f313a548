# Resources beside the executables (<build>/bin): the SVG icons as drawn, and
# the splash image and bitmap icons rendered from their SVG sources at build time.
set(res_src ${CMAKE_SOURCE_DIR}/resources)
set(res_bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

add_executable(vitrel_render_png ${res_src}/render_png.cpp)
target_link_libraries(vitrel_render_png PRIVATE Qt6::Gui Qt6::Svg)

set(res_outputs)
file(GLOB res_icons CONFIGURE_DEPENDS ${res_src}/icons/*.svg)
foreach(icon IN LISTS res_icons)
  get_filename_component(name ${icon} NAME)
  add_custom_command(OUTPUT ${res_bin}/icons/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${icon} ${res_bin}/icons/${name}
    DEPENDS ${icon} VERBATIM)
  list(APPEND res_outputs ${res_bin}/icons/${name})
endforeach()

# Page templates of the list browsers in share/vitrel/templates beside the
# bin folder, in the build tree as where installed.
set(res_share ${res_bin}/../share/vitrel)
foreach(res_templates_dir list_cavity list_ring)
  file(GLOB res_templates CONFIGURE_DEPENDS ${res_src}/templates/${res_templates_dir}/*.html)
  foreach(page IN LISTS res_templates)
    get_filename_component(name ${page} NAME)
    set(res_page ${res_share}/templates/${res_templates_dir}/${name})
    add_custom_command(OUTPUT ${res_page}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${page} ${res_page}
      DEPENDS ${page} VERBATIM)
    list(APPEND res_outputs ${res_page})
  endforeach()
endforeach()

# name, output, width, height
set(res_renders
  "graph.svg\;icons/graph.png\;48\;48"
  "ball_and_stick.svg\;icons/ball_and_stick.png\;48\;48"
  "liquorice_stick.svg\;icons/liquorice_stick.png\;48\;48"
  "vdw.svg\;icons/vdw.png\;48\;48"
  "SiO2_sprash.svg\;SiO2_sprash.png\;1200\;800")
foreach(entry IN LISTS res_renders)
  list(GET entry 0 source)
  list(GET entry 1 output)
  list(GET entry 2 width)
  list(GET entry 3 height)
  add_custom_command(OUTPUT ${res_bin}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${res_bin}/icons
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:vitrel_render_png> ${res_src}/source/${source} ${res_bin}/${output} ${width} ${height}
    DEPENDS vitrel_render_png ${res_src}/source/${source} VERBATIM)
  list(APPEND res_outputs ${res_bin}/${output})
endforeach()

add_custom_target(vitrel_resources ALL DEPENDS ${res_outputs})

# Installed where the application looks first: icons, splash and templates
# in share/vitrel (bin holds only programs).
install(DIRECTORY ${res_bin}/icons DESTINATION share/vitrel)
install(DIRECTORY ${res_src}/templates DESTINATION share/vitrel)
install(FILES ${res_bin}/SiO2_sprash.png DESTINATION share/vitrel)
