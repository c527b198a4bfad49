/*
 * Judges whether a quiet transfer should be asked again. Each function builds on the one before:
 * may_ask_again() settles whether it is allowed, stall_deadline() adds the moment, and stalled()
 * compares that with the present and the line's room.
 */
#include "engine/core/download/stall_rule.hpp"

namespace zelvik {

bool may_ask_again(const TransferStage& stage, const StallWatch& watch) {
  return stage.under_way && !stage.held && !stage.complete && watch.restarts_left();
}

std::optional<StallWatch::Clock::time_point> stall_deadline(const TransferStage& stage,
                                                            const StallWatch& watch,
                                                            std::chrono::milliseconds after) {
  if (!stage.answered || !may_ask_again(stage, watch)) return std::nullopt;
  return watch.last_moved() + after;
}

bool stalled(const TransferStage& stage, const StallWatch& watch, std::chrono::milliseconds after,
             StallWatch::Clock::time_point now, bool line_has_room) {
  const auto at = stall_deadline(stage, watch, after);
  // Without a deadline the answer is false, however long the transfer has been quiet.
  return at && now >= *at && line_has_room;
}

}  // namespace zelvik
