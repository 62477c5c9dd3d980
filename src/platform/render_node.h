#pragma once
// Whether the machine offers the web view a GPU: a DRM render node under
// /dev/dri the program may open.
#include <filesystem>

namespace vexlo::platform {

inline constexpr const char* default_dri_dir = "/dev/dri";

// True when `dri_dir` holds a "renderD*" node that can be opened for reading
// and writing.
bool gpu_render_node_available(const std::filesystem::path& dri_dir = default_dri_dir);

}  // namespace vexlo::platform
