#pragma once
//! Files dragged from the desktop onto a window. The web view hands the page such a drag as
//! ordinary drag events, but without the files: only their addresses, which the page may not read.
//! The window keeps the local files of the drag over it here, and once the user has dropped them,
//! its page's drop script reads exactly those files through `desktop_drop_file_command`; nothing
//! else of the disk becomes readable. Toolkit-free; main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace zt::shell {

/// One local file of a drag.
struct dragged_file {
    std::filesystem::path path;
    std::string name;  // the file name the page sees
    std::string type;  // its content type, empty when unknown
    std::uint64_t size = 0;
};

/// The local files among the entries of a drag's URI list: "file:" URIs of regular files (links
/// followed, since the user chose them), in list order. `to_path` turns one URI into a path, or
/// nothing; `type_of` names a file's content type.
[[nodiscard]] auto local_files_of(const std::vector<std::string>& uris,
                                  const std::function<std::optional<std::filesystem::path>(const std::string&)>& to_path,
                                  const std::function<std::string(const std::filesystem::path&)>& type_of)
    -> std::vector<dragged_file>;

/// The drags of the desktop over each window, by window label.
class desktop_drops {
public:
    /// A new drag came over the window: whatever the last one left there is forgotten.
    void begin(const std::string& window);
    /// The drag over the window carries these files. Answers what its page is told,
    /// {"serial", "files": [{"name", "type", "size"}]}, or nothing when it carries no local file.
    auto offer(const std::string& window, std::vector<dragged_file> files) -> std::optional<nlohmann::ordered_json>;
    /// The user let go of the drag over the window: its files may now be read.
    void dropped(const std::string& window);
    /// The page of the window went away.
    void forget(const std::string& window);
    /// The file `index` of the dropped drag `serial`: refused before the drop, for another drag, or
    /// for an index out of range.
    [[nodiscard]] auto file(const std::string& window, std::uint64_t serial, std::size_t index) const
        -> result<std::filesystem::path>;

private:
    struct drag {
        std::uint64_t serial = 0;
        std::vector<dragged_file> files;
        bool dropped = false;
    };
    std::map<std::string, drag, std::less<>> drags_;
    std::uint64_t last_serial_ = 0;
};

/// The core command of a page's drop script: {"serial", "index"} -> the file's bytes.
inline constexpr std::string_view desktop_drop_file_command = "desktop_drop_file";

/// Answers `desktop_drop_file_command` for the window "main": the file's bytes are read on the
/// blocking pool. `args` as the page sent them.
void answer_desktop_drop_file(const desktop_drops& drops, const nlohmann::json& args, const reply& answer);

}  // namespace zt::shell
