// The path service: base directories in the interface's numbering and lexical path arithmetic.
#include <filesystem>

#include <fmt/format.h>

#include "shell/access/access.hpp"
#include "shell/services/args.hpp"
#include "shell/services/services.hpp"

namespace zt::shell::services {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

/// Lexically normal form without a trailing separator ("/a/b/", "a/./b" -> "/a/b", "a/b").
auto normal(const fs::path& p) -> std::string {
    // Works on the text alone, without looking at the disk: "/link/../b" becomes "/b" even where
    // /link is a symbolic link. The size test below keeps the root "/" from being stripped to
    // nothing.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? "." : s;
}

// {"/home", "a", "/etc", "b"} gives "/etc/b", since the absolute third piece discards what came
// before. Empty pieces are skipped, and with nothing left the result is ".".
auto join(const std::vector<std::string>& pieces) -> std::string {
    fs::path out;
    for (const auto& piece : pieces)
        if (!piece.empty()) out /= piece;  // an absolute piece starts over, as on the platform
    return out.empty() ? "." : normal(out);
}

auto resolve_directory(const args_reader& args) -> result<ojson> {
    auto number = args.integer("directory");
    if (!number) return fail(number.error());
    auto folder = resolve_base_directory_number(*number);
    // A number that stands for no folder is reported as a fault of the "directory" argument.
    if (!folder) return args.error("directory", folder.error().message);
    auto below = args.optional_string("path");
    if (!below) return fail(below.error());
    // Without a path below it the folder is returned as it is; with one, the two are joined and
    // normalized, so "/home/u" and "x/../y" give "/home/u/y".
    if (*below && !(*below)->empty()) return ojson(join({*folder, **below}));
    return ojson(*folder);
}

auto handle_command(const plugin_call& call) -> result<ojson> {
    args_reader args(call.args, call.command);
    const auto& c = call.command;
    if (c == "resolve_directory") return resolve_directory(args);
    if (c == "join" || c == "resolve") {
        auto pieces = args.strings("paths");
        if (!pieces) return fail(pieces.error());
        if (c == "resolve") {
            std::error_code ec;
            auto cwd = fs::current_path(ec);
            if (ec) return fail(fmt::format("cannot resolve the path: {}", ec.message()), error_kind::io);
            // The working directory goes in front, so relative pieces hang from it while an
            // absolute piece still replaces it in join.
            pieces->insert(pieces->begin(), cwd.string());
        }
        return ojson(join(*pieces));
    }
    // The commands from here on take one path, and it is read before the name is matched: an
    // unknown command without a path is told about the argument.
    auto path = args.string("path");
    if (!path) return fail(path.error());
    const fs::path p(*path);
    if (c == "normalize") return ojson(path->empty() ? std::string(".") : normal(p));
    if (c == "is_absolute") return ojson(p.is_absolute());
    if (c == "dirname") {
        // Normalizing first drops a trailing separator, so "/a/b/" gives "/a" and not "/a/b". A
        // bare "file" has an empty parent and is refused, while the root is its own parent.
        auto parent = fs::path(normal(p)).parent_path();
        if (parent.empty()) return fail("the path has no parent folder", error_kind::invalid_argument);
        return ojson(parent.string());
    }
    if (c == "extname") {
        auto ext = fs::path(normal(p)).extension().string();
        if (ext.empty()) return fail("the path has no extension", error_kind::invalid_argument);
        // Drops the dot: "b.tar.gz" gives "gz", and "name." gives an empty text. A name such as
        // ".bashrc" counts as having no extension and is refused above.
        return ojson(ext.substr(1));
    }
    if (c == "basename") {
        std::string base = fs::path(normal(p)).filename().string();
        if (base.empty() || base == "/" || base == "." || base == "..")
            return fail("the path has no file name", error_kind::invalid_argument);
        auto ext = args.optional_string("ext");
        if (!ext) return fail(ext.error());
        // The ending is compared as plain text, dot included: "photo.jpg" loses ".jpg" to give
        // "photo", but with "jpg" it gives "photo.". A name equal to the ending is kept whole, so
        // the result is not empty.
        if (*ext && !(*ext)->empty() && base.size() > (*ext)->size() && base.ends_with(**ext))
            base.erase(base.size() - (*ext)->size());
        return ojson(base);
    }
    return fail(command_not_found(c), error_kind::not_found);
}

class path_service final : public plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "path"; }
    void handle(const plugin_call& call, reply answer) override { answer.settle(handle_command(call)); }
};

}  // namespace

auto make_path_service() -> plugin_ptr { return std::make_unique<path_service>(); }

}  // namespace zt::shell::services
