#pragma once
// An analysis of the shown structure averaged over every frame of its file,
// on a worker behind the progress window (pipeline/trajectory_average): the
// mean becomes the shown record, the frames group is stored with frame 0's
// results, and the log says what was done. The pages' "over all frames" runs.
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "config/configuration.hpp"
#include "gui/comp_setting_result.hpp"
#include "gui/dialogs/background_task.hpp"
#include "pipeline/results_location.hpp"
#include "pipeline/trajectory_average.hpp"
#include "util/messages.hpp"

namespace vitrel::gui {

// A: the one-frame declaration, F: its frames declaration. False (nothing
// changed) when cancelled; throws what the analysis or the save throws.
template <typename A, typename F>
bool average_over_frames_in_background(
    QWidget* parent, CompSettingResult& sr, const QString& title, const std::string& key,
    std::function<typename A::Record(const core::Atoms&, util::Progress&)> compute,
    const std::function<typename A::Record(const std::vector<typename A::Record>&)>& average) {
  namespace msg = util::messages;
  const auto cache = ensure_cache_dir();
  if (!cache)
    throw core::ValueError("The calculation cache directory (cache_dir of the configuration) cannot be created: "
                           "averaging over frames keeps every frame there.");
  const pipeline::TrajectoryRequest request{*cache, config::config().Computation.std_cutoff_radius, 1};
  pipeline::TrajectoryAverage<A> result;
  const CompSettingResult& shown = sr;
  if (!run_in_background(parent, title, [&](util::Progress& progress) {
        result = pipeline::average_over_all_frames<A>(shown, key, request, std::move(compute), average, progress);
        progress.step("Saving the results file of frame 0");
        pipeline::save_over_all_frames<F>(shown, result.group, request);
      })) {
    msg::log(fmt::format("{} over all frames was cancelled; the previous result is kept (frames already computed "
                         "stay in the calculation cache).",
                         title.toStdString()),
             msg::LEVEL_INFO);
    return false;
  }
  // The page shows the mean; the frame's own one-frame group is left as it is.
  sr.analyses.get<A>() = result.group.mean;
  if (sr.frame_index == 0) sr.analyses.get<F>() = result.group;
  msg::log(fmt::format("{} of \"{}\" averaged over {} frames ({} from the calculation cache), stored as {} in "
                       "\"{}\".",
                       title.toStdString(), std::filesystem::path(*sr.filepath).filename().string(),
                       result.group.frames.size(), result.reused, F::name,
                       pipeline::results_location(*sr.filepath, sr.results_dir, 0).string()),
           msg::LEVEL_INFO);
  return true;
}

}  // namespace vitrel::gui
