// The ring and cavity list browsers' pages: the variables built from hand-made
// records, and every template rendered with them, each variable it uses
// filled in.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "computation/ring_summary.hpp"
#include "core/atoms.hpp"
#include "core/cavity_results.hpp"
#include "core/file.hpp"
#include "gui/tabs/list_cavity/cavity_pages.hpp"
#include "gui/tabs/list_ring/ring_pages.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
namespace lc = vitrel::gui::tabs::list_cavity;
namespace lr = vitrel::gui::tabs::list_ring;
using PageData = kainjow::mustache::data;

namespace {

const fs::path ring_templates = VITREL_RING_TEMPLATES;
const fs::path cavity_templates = VITREL_CAVITY_TEMPLATES;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Walks a template's tags over the page's variables as mustache does: a
// section opens the value it names (the first entry of a list), an absent or
// false one is skipped with everything in it, an inverted section opens when
// its value is absent. Every variable met outside skipped parts must resolve
// to non-empty text. Returns the problems and, in `checked`, the tags that
// were met outside skipped parts.
struct TemplateCheck {
  std::vector<std::string> problems;
  std::set<std::string> checked, sections_skipped;
};

const PageData* lookup(const std::vector<const PageData*>& stack, const std::string& name) {
  if (name == ".") return stack.back();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if ((*it)->is_object())
      if (const PageData* v = (*it)->get(name)) return v;
  return nullptr;
}

bool truthy(const PageData* v) { return v && !v->is_false() && !v->is_empty_list(); }

TemplateCheck check_template(const std::string& text, const PageData& data) {
  TemplateCheck out;
  std::vector<const PageData*> stack{&data};
  std::vector<std::string> open;  // section names
  int skipping = 0;               // depth inside skipped sections
  static const std::regex tag(R"(\{\{\{?\s*([#^/]?)\s*([^}\s]+)\s*\}?\}\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string kind = (*it)[1], name = (*it)[2];
    if (kind == "/") {
      if (open.empty() || open.back() != name) {
        out.problems.push_back("unbalanced {{/" + name + "}}");
        return out;
      }
      open.pop_back();
      if (skipping > 0)
        --skipping;
      else
        stack.pop_back();
      continue;
    }
    if (kind == "#" || kind == "^") {
      open.push_back(name);
      const PageData* v = skipping > 0 ? nullptr : lookup(stack, name);
      const bool enter = skipping == 0 && (kind == "#" ? truthy(v) : !truthy(v));
      if (!enter) {
        ++skipping;
        if (kind == "#") out.sections_skipped.insert(name);
        continue;
      }
      if (kind == "#" && v->is_list())
        stack.push_back(&v->list_value().front());
      else if (kind == "#" && v->is_object())
        stack.push_back(v);
      else
        stack.push_back(stack.back());
      continue;
    }
    if (skipping > 0) continue;
    const std::string path = (open.empty() ? "" : open.back() + ".") + name;
    out.checked.insert(path);
    const PageData* v = lookup(stack, name);
    if (!v || !v->is_string() || v->string_value().empty()) out.problems.push_back("{{" + path + "}} is not filled");
  }
  if (!open.empty()) out.problems.push_back("{{#" + open.back() + "}} is never closed");
  return out;
}

// Every variable and section of a template, as the checker names them.
std::set<std::string> tags_of(const std::string& text) {
  std::set<std::string> all;
  std::vector<std::string> open;
  static const std::regex tag(R"(\{\{\{?\s*([#^/]?)\s*([^}\s]+)\s*\}?\}\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string kind = (*it)[1], name = (*it)[2];
    if (kind == "/") {
      if (!open.empty()) open.pop_back();
    } else if (kind.empty()) {
      all.insert((open.empty() ? "" : open.back() + ".") + name);
    } else {
      open.push_back(name);
    }
  }
  return all;
}

// Checks one template over a set of pages: nothing unfilled on any page, every
// variable of the template met on at least one page, and the rendered page
// neither the "missing" nor the "broken" note.
void expect_filled(const fs::path& dir, const std::string& name, const std::vector<PageData>& pages) {
  const std::string text = read_file(dir / name);
  ASSERT_FALSE(text.empty()) << dir / name;
  std::set<std::string> met;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TemplateCheck c = check_template(text, pages[i]);
    for (const auto& p : c.problems) ADD_FAILURE() << name << ", page " << i << ": " << p;
    met.insert(c.checked.begin(), c.checked.end());
    const std::string html = lc::render_page(dir, name, pages[i]);
    EXPECT_EQ(html.find("The page template"), std::string::npos) << html;
  }
  for (const auto& t : tags_of(text))
    if (!met.count(t) && t.rfind("missing_values.", 0) != 0 && t.rfind("names.", 0) != 0)
      ADD_FAILURE() << name << ": {{" << t << "}} was never filled by any page";
}

// Three atoms in a 10 A cube (cell volume 1000 A^3), three domains, two
// surface-based cavities (the second holding domain 3, cyclic) and, for the
// complete records, every shape measure and the centre-based cavities too.
struct CavityFixture {
  core::Atoms atoms = core::File::open(std::string(VITREL_TEST_DATA) + "/cube10_three_atoms.xyz")->getatoms(0);
  core::Domains domains;
  core::Cavities surface, center;

  explicit CavityFixture(bool complete) {
    domains.number = 3;
    domains.volumes = {10, 20, 30};
    domains.surface_areas = {30, 40, 50};
    domains.triangles.resize(3);
    domains.centers = {{{0, 0, 0}}, {{2, 2, 2}}, {{4, 4, 4}}};
    domains.critical_domains = {1};
    domains.characteristic_radii = std::vector<double>{1, 2, 3};
    surface.number = 2;
    surface.volumes = {30, 30};
    surface.surface_areas = {70, 50};
    surface.triangles.resize(2);
    surface.multicavities = {{0, 1}, {2}};
    surface.characteristic_radii = std::vector<double>{1, 2};
    surface.cyclic_area_indices = {1};
    if (!complete) return;
    for (core::CavitiesBase* r :
         {static_cast<core::CavitiesBase*>(&domains), static_cast<core::CavitiesBase*>(&surface)}) {
      const std::size_t n = r->volumes.size();
      r->squared_gyration_radii = std::vector<double>(n, 1.5);
      r->asphericities = std::vector<double>(n, 0.25);
      r->acylindricities = std::vector<double>(n, 0.125);
      r->anisotropies = std::vector<double>(n, 0.5);
      r->mass_centers = core::Positions::Constant(static_cast<Eigen::Index>(n), 3, 1.0);
    }
    center = surface;
    center.multicavities = {{0}, {1, 2}};
  }

  lc::CavityRecords records() const {
    lc::CavityRecords r;
    r.atoms = &atoms;
    r.domains = &domains;
    r.surface = &surface;
    r.center = center.number > 0 ? &center : nullptr;
    r.resolution = 64;
    return r;
  }
};

std::string text_of(const PageData& data, const std::string& name) {
  const auto* v = data.get(name);
  return v && v->is_string() ? v->string_value() : std::string("<absent>");
}

std::vector<std::string> missing_of(const PageData& data) {
  std::vector<std::string> names;
  if (const auto* m = data.get("missing_values"))
    if (const auto* list = m->get("names"))
      for (const auto& n : list->list_value()) names.push_back(n.string_value());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CavityPages, VariablesFromHandMadeRecords) {
  const CavityFixture hand(false);
  const lc::CavityRecords r = hand.records();

  auto [summary_name, summary] = lc::summary_page(r);
  EXPECT_EQ(summary_name, "cavities_summary.html");
  EXPECT_EQ(text_of(summary, "domain_number"), "3");
  EXPECT_EQ(text_of(summary, "surface_number"), "2");
  EXPECT_EQ(text_of(summary, "center_number"), ": Not computed yet.");
  // Without any results every count says so.
  lc::CavityRecords nothing;
  nothing.atoms = r.atoms;
  auto [none_name, none] = lc::summary_page(nothing);
  for (const char* n : {"domain_number", "surface_number", "center_number"})
    EXPECT_EQ(text_of(none, n), ": Not computed yet.");
  EXPECT_EQ(lc::group_page(nothing, lc::Kind::domain).first, "domains_unknown.html");
  EXPECT_EQ(lc::group_page(r, lc::Kind::center).first, "cavities_unknown.html");
  EXPECT_EQ(text_of(lc::group_page(r, lc::Kind::center).second, "kind"), "center");

  // Group page: sums, and the fraction of the 1000 A^3 cell.
  auto [group_name, group] = lc::group_page(r, lc::Kind::domain);
  EXPECT_EQ(group_name, "domains.html");
  EXPECT_EQ(text_of(group, "surface_area"), "120.0000");
  EXPECT_EQ(text_of(group, "surface_volumes"), "60.0000");
  EXPECT_EQ(text_of(group, "surface_volumes_fractions"), "6.0000");

  // Domain 2 (index 1): in surface cavity 1, in no centre-based one, no gyration.
  auto [domain_name, domain] = lc::single_page(r, lc::Kind::domain, 1);
  EXPECT_EQ(domain_name, "domain.html");
  EXPECT_EQ(text_of(domain, "volume_fraction"), "2.0000");
  EXPECT_EQ(text_of(domain, "surface_to_volume_ratio"), "2.0000");
  EXPECT_EQ(text_of(domain, "surface_cavity_index"), "1");
  EXPECT_EQ(missing_of(domain),
            (std::vector<std::string>{"acylindricity", "anisotropy", "asphericity", "center_cavity_index",
                                      "mass_center", "squared_gyration_radius"}));
  // Domain 3 lies in surface cavity 2.
  EXPECT_EQ(text_of(lc::single_page(r, lc::Kind::domain, 2).second, "surface_cavity_index"), "2");
  // A cavity page: its member domains, cyclic or not.
  auto [cavity_name, cavity] = lc::single_page(r, lc::Kind::surface, 1);
  EXPECT_EQ(cavity_name, "cavity.html");
  EXPECT_EQ(text_of(cavity, "kind"), "surface");
  EXPECT_EQ(text_of(cavity, "kind_name"), "surface based");
  EXPECT_TRUE(cavity.get("is_cyclic")->is_true());
  EXPECT_FALSE(lc::single_page(r, lc::Kind::surface, 0).second.get("is_cyclic")->is_true());
  const auto& members = cavity.get("domains")->list_value();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members.front().get("number")->string_value(), "3");
  EXPECT_EQ(missing_of(cavity), (std::vector<std::string>{"acylindricity", "anisotropy", "asphericity", "mass_center",
                                                          "squared_gyration_radius"}));
}

// Complete records fill every variable of every cavity template; the pages of
// records lacking measures name exactly the variables they leave empty.
TEST(CavityPages, EveryTemplateFilledByCompleteRecords) {
  const CavityFixture full(true);
  const lc::CavityRecords r = full.records();
  lc::CavityRecords nothing;
  nothing.atoms = r.atoms;
  std::map<std::string, std::vector<PageData>> pages;
  auto add = [&](const std::pair<std::string, PageData>& page) { pages[page.first].push_back(page.second); };
  add(lc::summary_page(r));
  add(lc::summary_page(nothing));
  for (const lc::Kind kind : {lc::Kind::domain, lc::Kind::surface, lc::Kind::center}) {
    add(lc::group_page(r, kind));
    add(lc::group_page(nothing, kind));
    for (int i = 0; i < 3; ++i) add(lc::single_page(r, kind, i));
  }
  std::set<std::string> templates;
  for (const auto& entry : fs::directory_iterator(cavity_templates)) templates.insert(entry.path().filename());
  for (const auto& name : templates) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(pages.count(name)) << "no page uses " << name;
    expect_filled(cavity_templates, name, pages[name]);
  }
  for (const auto& [name, list] : pages) EXPECT_TRUE(templates.count(name)) << name << " has no template";
  // A complete record has nothing missing.
  for (const auto& page : pages["domain.html"]) EXPECT_TRUE(missing_of(page).empty());

  // The missing list names what stays empty.
  const CavityFixture partial(false);
  const auto [name, page] = lc::single_page(partial.records(), lc::Kind::domain, 0);
  const TemplateCheck c = check_template(read_file(cavity_templates / name), page);
  std::vector<std::string> unfilled;
  for (const auto& p : c.problems) unfilled.push_back(p.substr(2, p.find("}}") - 2));
  std::sort(unfilled.begin(), unfilled.end());
  std::vector<std::string> missing = missing_of(page);
  // The page's sections (mass_center, the cavity indexes) are skipped, not unfilled.
  std::erase_if(missing, [&](const std::string& m) { return c.sections_skipped.count(m); });
  EXPECT_EQ(unfilled, missing);
}

// A regular hexagon of Si atoms 2 A apart in a 20 A cube (bonded, round and
// flat) and two triangles over every second atom (not bonded along).
struct RingFixture {
  core::Atoms atoms;
  std::vector<computation::Ring> rings;
  RingFixture() : atoms(hexagon()) {
    rings.emplace_back(atoms, std::vector<int>{0, 1, 2, 3, 4, 5});
    rings.emplace_back(atoms, std::vector<int>{0, 2, 4});
    rings.emplace_back(atoms, std::vector<int>{1, 3, 5});
  }
  static core::Atoms hexagon() {
    core::Positions p(6, 3);
    for (int k = 0; k < 6; ++k)
      p.row(k) << 2.0 * std::cos(k * std::numbers::pi / 3), 2.0 * std::sin(k * std::numbers::pi / 3), 0.0;
    return core::Atoms(p, {}, std::vector<std::string>(6, "Si"), "CUB 20.0");
  }
};

TEST(RingPages, SummaryAndRingVariables) {
  RingFixture f;
  const auto [name, summary] = lr::summary_page(computation::RingType::GUTTMAN, &f.rings);
  EXPECT_EQ(name, "rings.html");
  EXPECT_EQ(text_of(summary, "ring_number"), "3");
  EXPECT_EQ(text_of(summary, "ring_name"), "Guttman");
  EXPECT_EQ(text_of(summary, "mean_roundness"), "1.0000");
  EXPECT_EQ(text_of(summary, "mean_roughness"), "0.0000");
  const auto& rows = summary.get("sizes")->list_value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].get("size")->string_value(), "3");
  EXPECT_EQ(rows[0].get("count")->string_value(), "2");
  EXPECT_EQ(rows[0].get("first")->string_value(), "2");
  EXPECT_EQ(rows[1].get("size")->string_value(), "6");
  EXPECT_EQ(text_of(lr::summary_page(computation::RingType::KING, nullptr).second, "ring_number"), "Not calculated!");

  const auto [one_name, one] = lr::ring_page(computation::RingType::GUTTMAN, f.rings, 1);
  EXPECT_EQ(one_name, "ring.html");
  EXPECT_EQ(text_of(one, "atom_numbers"), "1, 3, 5");
  EXPECT_EQ(text_of(one, "previous"), "1");
  EXPECT_EQ(text_of(one, "next"), "3");
  EXPECT_EQ(text_of(one, "closed"), "unknown (its atoms are no longer bonded)");
  EXPECT_EQ(text_of(lr::ring_page(computation::RingType::GUTTMAN, f.rings, 0).second, "closed"), "yes");
  // Outside the list: the summary.
  EXPECT_EQ(lr::ring_page(computation::RingType::GUTTMAN, f.rings, 3).first, "rings.html");
}

TEST(RingPages, EveryTemplateFilled) {
  RingFixture f;
  std::map<std::string, std::vector<PageData>> pages;
  for (const computation::RingType type : computation::ring_types) {
    auto [name, page] = lr::summary_page(type, &f.rings);
    pages[name].push_back(page);
    for (int i = 0; i < 3; ++i) {
      auto [ring_name, ring] = lr::ring_page(type, f.rings, i);
      pages[ring_name].push_back(ring);
    }
  }
  std::set<std::string> templates;
  for (const auto& entry : fs::directory_iterator(ring_templates)) templates.insert(entry.path().filename());
  EXPECT_EQ(templates, (std::set<std::string>{"ring.html", "rings.html"}));
  for (const auto& name : templates) {
    SCOPED_TRACE(name);
    expect_filled(ring_templates, name, pages[name]);
  }
}

}  // namespace
