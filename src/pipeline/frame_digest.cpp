/*
 * Computes SHA-256 digests of a stored group and writes them onto it or compares them with those
 * it carries. content_digest walks the group as HDF5 gives it back, while mesh_digest takes the
 * triangle meshes from the records in memory. Sealing has to come after the group's other data are
 * written, since a later change to them would no longer match. The two matching functions compute
 * the digest again and treat a failure to read as a mismatch.
 */
#include "pipeline/frame_digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace vitrel::pipeline {

namespace h5 = core::h5;

namespace {

// Collects bytes through the add functions and yields the digest once: hex() finalizes the
// context, so nothing may be added and hex() not called again afterwards.
class Hasher {
 public:
  Hasher() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 digest failed");
  }
  void add(const void* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
  void add(const std::string& text) {
    const std::uint64_t size = text.size();  // lengths keep "ab"+"c" apart from "a"+"bc"
    add(&size, sizeof size);
    add(text.data(), text.size());
  }
  // Hashes the values' raw bytes after their count, so T must be a plain number type, and 0.0 and
  // -0.0 give different digests though they compare equal.
  template <typename T>
  void add_values(const std::vector<T>& values) {
    add(std::to_string(values.size()));
    add(values.data(), values.size() * sizeof(T));
  }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    std::string text = "sha256:";
    // Two digits per byte: the 32 bytes of SHA-256 become 64 characters after the prefix.
    for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

std::vector<std::string> attribute_names(const h5::Group& group) {
  H5O_info_t info;
  if (H5Oget_info2(group.id(), &info, H5O_INFO_NUM_ATTRS) < 0)
    throw h5::Error("HDF5: cannot list the attributes of '" + group.path() + "'");
  std::vector<std::string> names;
  // Going by name in increasing order makes the digest independent of the order in which the
  // attributes were created.
  for (hsize_t i = 0; i < info.num_attrs; ++i) {
    // With a null buffer the call only returns the name's length, without the terminator; the
    // second call therefore passes size() + 1.
    const ssize_t length =
        H5Aget_name_by_idx(group.id(), ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
    if (length < 0) throw h5::Error("HDF5: cannot read an attribute name of '" + group.path() + "'");
    std::string name(static_cast<std::size_t>(length), '\0');
    H5Aget_name_by_idx(group.id(), ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), name.size() + 1, H5P_DEFAULT);
    names.push_back(std::move(name));
  }
  return names;
}

// Our frame groups carry text and integer attributes only.
void add_attribute(Hasher& hasher, const h5::Group& group, const std::string& name) {
  hasher.add("a" + name);
  const h5::Handle attribute(H5Aopen(group.id(), name.c_str(), H5P_DEFAULT), H5Aclose);
  if (!attribute.valid()) throw h5::Error("HDF5: cannot open attribute '" + name + "'");
  const h5::Handle type(H5Aget_type(attribute.id()), H5Tclose);
  if (!type.valid()) throw h5::Error("HDF5: cannot get the type of attribute '" + name + "'");
  // The letter before the value keeps the text "5" apart from the integer 5.
  if (H5Tget_class(type.id()) == H5T_STRING) hasher.add("s" + group.string_attribute(name));
  else hasher.add("i" + std::to_string(group.integer_attribute(name)));
}

// Searching backwards from position 0 tests the start of the name only.
bool is_mesh(const std::string& name) { return name.rfind("triangles", 0) == 0; }

void add_group(Hasher& hasher, const h5::Group& group, bool top) {
  // The digest attributes are left out at the top because writing them must not change the digest
  // they hold; deeper down the same names are hashed like others.
  for (const auto& name : attribute_names(group))
    if (!(top && (name == digest_attribute || name == mesh_digest_attribute))) add_attribute(hasher, group, name);
  for (const auto& name : group.members()) {
    if (group.has_group(name)) {
      hasher.add("g" + name);
      add_group(hasher, group.open_group(name), false);
      // Marks where the subgroup ends, so a dataset inside it and one following it hash
      // differently.
      hasher.add("end");
      continue;
    }
    // Skipped before its name is hashed, so a missing mesh does not show in this digest either.
    if (is_mesh(name)) continue;
    hasher.add("d" + name);
    const auto dims = group.dims(name);
    // The shape tells a 2 x 3 table from a 3 x 2 one with the same six values.
    hasher.add(h5::dims_text(dims));
    switch (group.kind(name)) {
      case h5::ElementKind::Float: hasher.add_values(group.read_f64(name).data); break;
      case h5::ElementKind::Integer: hasher.add_values(group.read_i64(name).data); break;
      case h5::ElementKind::String:
        for (const auto& text : group.read_strings(name).data) hasher.add(text);
        break;
      default: throw h5::Error("HDF5: '" + group.path() + "/" + name + "' holds neither numbers nor texts");
    }
  }
}

}  // namespace

std::string content_digest(const h5::Group& group) {
  Hasher hasher;
  add_group(hasher, group, true);
  return hasher.hex();
}

std::string mesh_digest(const core::Results& results) {
  Hasher hasher;
  const core::CavitiesBase* records[] = {results.domains ? &*results.domains : nullptr,
                                         results.surface_cavities ? &*results.surface_cavities : nullptr,
                                         results.center_cavities ? &*results.center_cavities : nullptr};
  for (const auto* record : records) {
    if (!record) {
      // An absent record adds "-", one without meshes adds "0", so the two differ.
      hasher.add("-");
      continue;
    }
    // A negative number counts as 0; 5 meshes for a number of 3 give 3.
    const std::size_t count = std::min(record->mesh_count(), static_cast<std::size_t>(std::max(record->number, 0)));
    hasher.add(std::to_string(count));
    for (std::size_t i = 0; i < count; ++i) hasher.add_values(record->mesh(i).values);
  }
  return hasher.hex();
}

void seal(h5::Group& group, const core::Results& results) {
  // Which digest is written first does not matter, as content_digest passes over both attributes.
  seal(group);
  group.set_attribute(mesh_digest_attribute, mesh_digest(results));
}

void seal(h5::Group& group) { group.set_attribute(digest_attribute, content_digest(group)); }

bool matches_digest(const h5::Group& group) {
  try {
    // Without either digest the group is accepted; a mesh digest alone means the content digest is
    // gone, which counts as a mismatch.
    if (!group.has_attribute(digest_attribute)) return !group.has_attribute(mesh_digest_attribute);
    return group.string_attribute(digest_attribute) == content_digest(group);
  } catch (const std::exception&) {
    return false;
  }
}

bool matches_mesh_digest(const h5::Group& group, const core::Results& results) {
  try {
    // A group sealed with the content digest alone gives false here.
    if (!group.has_attribute(mesh_digest_attribute)) return !group.has_attribute(digest_attribute);
    return group.string_attribute(mesh_digest_attribute) == mesh_digest(results);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vitrel::pipeline
