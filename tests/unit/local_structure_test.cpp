// The local-structure entry points of a session on a real results file: each
// analysis computed, saved and reloaded with the other groups left in place;
// bond tables from user input checked entry by entry, applied (bonds found
// again) and stored; bad input changes nothing.
#include "pipeline/local_structure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "computation/network_connectivity.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/input_file.hpp"
#include "pipeline/bond_table.hpp"
#include "pipeline/session.hpp"
#include "pipeline/session_opening.hpp"
#include "test_support.hpp"

namespace vitrel::pipeline {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// SiO4 (Si-O 1.6 A) in a 20 A cube, and an O 2.0 A from the Si on the far side.
constexpr const char* kXyz =
    "6\n"
    "CUB 20.0\n"
    "Si 0 0 0\n"
    "O 0.923760 0.923760 0.923760\n"
    "O 0.923760 -0.923760 -0.923760\n"
    "O -0.923760 0.923760 -0.923760\n"
    "O -0.923760 -0.923760 0.923760\n"
    "O 0 0 -2.0\n";

void open(Session& session, const fs::path& path) {
  auto reader = core::File::open(path.string());
  ASSERT_NE(open_structure(session, *reader, OpeningPolicy(StructureOptions(2.8))), Opened::NotOpened);
}

// The largest share of one bin in the angle distribution of triplet t.
double largest_share(const core::BondAngleGroup& ba, std::size_t t) {
  double largest = 0, sum = 0;
  for (std::size_t k = 0; k < ba.cth.size(); ++k) largest = std::max(largest, ba.ncth(t, k)), sum += ba.ncth(t, k);
  return largest / sum;
}

TEST(LocalStructure, BondAnalysesFollowChangedBondLengths) {
  TempDir dir;
  const fs::path xyz = dir / "sio5.xyz";
  write_file(xyz, kXyz);
  Session session;
  open(session, xyz);
  // Nothing computed: nothing refreshed.
  EXPECT_TRUE(refresh_bond_analyses(session).empty());
  EXPECT_FALSE(session.coord_num || session.bond_angle);

  calculate_coordination_number(session);
  calculate_bond_angle(session, 36);
  // Four close O: 4 bonds on Si, its 6 O-Si-O angles all tetrahedral (109.47 degrees).
  EXPECT_EQ(session.coord_num->coord_num.back(), 4);
  EXPECT_DOUBLE_EQ(largest_share(*session.bond_angle, 0), 1.0);

  // Si-O 2.1 takes in the fifth O: Si five-fold; of its 10 angles the 6 old
  // ones stay at 109.47, the new O makes 2 at 54.7 and 2 at 125.3 degrees.
  apply_bond_lengths(*session.atoms, {{{"Si", "O"}, 2.1}});
  const core::CoordinationNumberGroup before = *session.coord_num;
  const core::BondAngleGroup angles_before = *session.bond_angle;

  // A stop during the bond angles leaves both earlier results.
  struct StopAtFirstReport : util::Progress {
    void report(double) override { request_stop(); }
  } stop;
  EXPECT_THROW(refresh_bond_analyses(session, stop), util::Cancelled);
  EXPECT_EQ(*session.coord_num, before);
  EXPECT_EQ(*session.bond_angle, angles_before);

  EXPECT_EQ(refresh_bond_analyses(session), (std::vector<std::string>{"coordination_number", "bond_angle"}));
  EXPECT_EQ(session.coord_num->coord_num, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  const std::size_t si = session.coord_num->elements[0] == "Si" ? 0 : 1;
  EXPECT_EQ(session.coord_num->list_counts(si, 4), 1.0);  // the Si at 5
  EXPECT_EQ(session.bond_angle->nth, 36);
  ASSERT_EQ(session.bond_angle->trios, std::vector<std::string>{"O-Si-O"});
  EXPECT_DOUBLE_EQ(largest_share(*session.bond_angle, 0), 0.6);
}

TEST(LocalStructure, NetworkFollowsChangedBondLengthsWithItsFormers) {
  TempDir dir;
  const fs::path xyz = dir / "sio5.xyz";
  write_file(xyz, kXyz);
  Session session;
  open(session, xyz);
  auto& network = session.analyses.get<core::StoredNetwork>();
  network = computation::network_group(computation::network_connectivity(*session.atoms));
  // Si with its four close O: Q0, four non-bridging O, the far one bonded to no former.
  ASSERT_EQ(network->q_counts.columns, 5u);
  EXPECT_EQ(network->anion_formers.back(), 0);

  apply_bond_lengths(*session.atoms, {{{"Si", "O"}, 2.1}});
  EXPECT_EQ(refresh_bond_analyses(session), (std::vector<std::string>{"network"}));
  ASSERT_TRUE(network);
  EXPECT_EQ(network->formers, std::vector<std::string>{"Si"});
  EXPECT_EQ(network->anions, std::vector<std::string>{"O"});
  // Five-fold now: Q0 ... Q5, and the far O non-bridging.
  EXPECT_EQ(network->q_counts.columns, 6u);
  EXPECT_EQ(network->anion_formers.back(), 1);
  EXPECT_EQ(network->anions_around, std::vector<std::int64_t>{5});

  // Too short for any Si-O bond: every O bonded to no former.
  apply_bond_lengths(*session.atoms, {{{"Si", "O"}, 0.5}});
  EXPECT_EQ(refresh_bond_analyses(session), (std::vector<std::string>{"network"}));
  ASSERT_TRUE(network);
  EXPECT_EQ(network->q_counts.columns, 1u);
  EXPECT_EQ(network->anion_formers, (std::vector<std::int64_t>{-1, 0, 0, 0, 0, 0}));
}

TEST(LocalStructure, EachAnalysisIsSavedAndReloadedBesideTheOthers) {
  TempDir dir;
  const fs::path xyz = dir / "sio5.xyz";
  write_file(xyz, kXyz);
  Session first;
  open(first, xyz);

  // Si-O 1.77: Si has the four close O only.
  const auto& cn = calculate_coordination_number(first);
  EXPECT_EQ(cn.coord_num, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  first.save_coordination_number();
  const auto& ba = calculate_bond_angle(first, 50);
  EXPECT_EQ(ba.trios, std::vector<std::string>{"O-Si-O"});
  first.save_bond_angle();
  const auto& tetra = calculate_tetrahedra(first, {{"Si", "O", "1.7", 1.7}, {"Si", "O", "2.1", 2.1}});
  EXPECT_EQ(tetra.list_q[0].size(), 1u);  // the four close O
  EXPECT_EQ(tetra.list_q[1].size(), 0u);  // five corners within 2.1
  first.save_tetrahedra();

  // Longer Si-O bonds take in the fifth O; only the table and one group change.
  apply_bond_lengths(*first.atoms, {{{"Si", "O"}, 2.1}});
  EXPECT_EQ((*first.atoms->bonds())[0].size(), 5u);
  first.save_bond_lengths();
  calculate_coordination_number(first);
  first.save_coordination_number();

  Session second;
  open(second, xyz);
  ASSERT_TRUE(second.coord_num && second.bond_angle && second.tetrahedra);
  EXPECT_EQ(second.coord_num->coord_num, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(second.bond_angle->trios, ba.trios);
  EXPECT_EQ(second.bond_angle->nth, 50);
  EXPECT_EQ(second.bond_angle->ncth, first.bond_angle->ncth);
  EXPECT_EQ(second.tetrahedra->list_cc_dist[1].distance_text, "2.1");
  EXPECT_EQ(second.tetrahedra->list_q, first.tetrahedra->list_q);
  EXPECT_DOUBLE_EQ(second.atoms->bond_lengths->at_either("O", "Si"), 2.1);
  EXPECT_EQ((*second.atoms->bonds())[0].size(), 5u);
}

TEST(BondTable, OverridesFromText) {
  struct Good {
    const char* text;
    const char* first;
    const char* second;
    double length;
  };
  for (const Good g : {Good{"Si-O=2.0", "Si", "O", 2.0}, Good{" Si - O = 1.9e0 ", "Si", "O", 1.9},
                       Good{"O-O=3", "O", "O", 3.0}}) {
    const auto [pair, length] = parse_bond_override(g.text);
    EXPECT_EQ(pair.first, g.first);
    EXPECT_EQ(pair.second, g.second);
    EXPECT_EQ(length, g.length);
  }
  struct Bad {
    const char* text;
    const char* message;
  };
  for (const Bad b : {Bad{"Si-O", "Cannot read bond 'Si-O': expected A-B=LENGTH, e.g. Si-O=2.0."},
                      Bad{"SiO=2", "Cannot read bond 'SiO=2': expected A-B=LENGTH, e.g. Si-O=2.0."},
                      Bad{"Si-O-Ge=2", "Cannot read bond 'Si-O-Ge=2': expected A-B=LENGTH, e.g. Si-O=2.0."},
                      Bad{"-O=2", "Cannot read bond '-O=2': expected A-B=LENGTH, e.g. Si-O=2.0."},
                      Bad{"Si-O=abc", "Bond length of Si-O must be a positive number, not 'abc'."},
                      Bad{"Si-O=", "Bond length of Si-O must be a positive number, not ''."},
                      Bad{"Si-O=0", "Bond length of Si-O must be a positive number, not '0'."},
                      Bad{"Si-O=-1.5", "Bond length of Si-O must be a positive number, not '-1.5'."},
                      Bad{"Si-O=nan", "Bond length of Si-O must be a positive number, not 'nan'."},
                      Bad{"Si-O=inf", "Bond length of Si-O must be a positive number, not 'inf'."}}) {
    try {
      parse_bond_override(b.text);
      ADD_FAILURE() << b.text << " was accepted";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
}

TEST(BondTable, BadEntriesChangeNothing) {
  TempDir dir;
  const fs::path xyz = dir / "sio5.xyz";
  write_file(xyz, kXyz);
  Session session;
  open(session, xyz);
  core::Atoms& atoms = *session.atoms;
  const auto before = bond_table(atoms);
  ASSERT_EQ(before.size(), 3u);
  const auto bonds_before = *atoms.bonds();

  // A good entry beside a bad one is not applied either.
  try {
    apply_bond_lengths(atoms, {{{"Si", "O"}, 2.1}, {{"Si", "Ge"}, 2.0}});
    ADD_FAILURE() << "an unknown pair was accepted";
  } catch (const core::KeyError& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown element pair Si-Ge: the structure has O-O, O-Si, Si-Si.");
  }
  EXPECT_THROW(apply_bond_lengths(atoms, {{{"Si", "O"}, 2.1}, {{"O", "O"}, -1.0}}), core::ValueError);
  EXPECT_THROW(apply_bond_lengths(atoms, {{{"Si", "O"}, std::nan("")}}), core::ValueError);
  const auto after = bond_table(atoms);
  for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(after[k].length, before[k].length);
  EXPECT_EQ(*atoms.bonds(), bonds_before);

  // Symbols in any case and either order name the structure's pair.
  apply_bond_lengths(atoms, {{{"o", "SI"}, 2.1}});
  EXPECT_DOUBLE_EQ(atoms.bond_lengths->at_either("O", "Si"), 2.1);
}

}  // namespace
}  // namespace vitrel::pipeline
