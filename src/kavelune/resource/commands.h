#pragma once
// What the engine apps do to the simulator resource outside the frame
// update: load a keyframe (a deferred command) and bring every world forward
// after joint values were edited (a system reading one message per run).
// The engine's scheduling is the app's; these are the bodies.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "kavelune/resource/kavelune.h"

namespace kavelune {

struct KeyframeTarget {
  struct AllWorlds {
    bool first_row_for_all = true;
  };
  struct SingleWorld {
    std::uint64_t index = 0;
  };
  std::variant<AllWorlds, SingleWorld> value;
};

struct LoadKeyframeCmd {
  Keyframe keyframe;
  KeyframeTarget target;
};

// Applies the command under the span "load_keyframe". Without a resource
// (no scene loaded yet) it logs "Ignore LoadKeyframeCmd because Kavelune is
// not available yet." (info, target "zizudori::keyframe") and does nothing.
// SingleWorld: the keyframe must hold one row; that world takes it, its
// sim_time becomes the keyframe's time when it has one, and it alone is
// brought forward. AllWorlds: Kavelune::apply_keyframe. A keyframe that does
// not fit, or a world index beyond the worlds, changes nothing and comes
// back as the error (the app logs it).
std::expected<void, std::string> apply_load_keyframe_cmd(Kavelune* resource, LoadKeyframeCmd cmd);

// The app's queue of JointValuesChanged messages as one system sees it: the
// number it has not read yet.
struct JointValuesChangedReader {
  std::uint64_t pending = 0;
};

// Reads at most one pending message; when one was read, brings every world
// forward and returns true. Several messages of one frame are thus consumed
// one per run.
bool sys_handle_joint_changes(JointValuesChangedReader& reader, Kavelune& resource);

}  // namespace kavelune
