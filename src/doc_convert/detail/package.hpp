#pragma once
//! Reading Office packages: a zip archive held in memory, its parts read with bounded
//! uncompressed sizes, XML parts parsed without any DTD processing, relationships resolved.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "common/result.hpp"

struct zip;

namespace zt::doc_convert::detail {

/// Bounds that keep a hostile package from exhausting memory and time.
struct package_limits {
    /// Largest uncompressed part that is read.
    std::size_t part_limit = 64u << 20;
    /// Largest sum of uncompressed parts read from one package (a part read twice counts twice).
    std::size_t total_limit = 768u << 20;
};

/// One relationship of a part.
struct relationship {
    std::string type;    // the full type URI
    std::string target;  // package path for internal targets, the raw target for external ones
    bool external = false;
};

/// An XML part and the buffer pugixml parsed in place. The buffer counts as the conversion's
/// structure while the part lives (its tree counts by itself).
struct xml_part {
    xml_part() = default;
    xml_part(const xml_part&) = delete;
    auto operator=(const xml_part&) -> xml_part& = delete;
    ~xml_part();
    std::string buffer;
    pugi::xml_document doc;
    std::size_t counted = 0;  // structure taken for the buffer
};

/// An opened package; the archive bytes must outlive it.
class package {
public:
    /// Opens `bytes` as a zip archive ("failed to read ZIP archive" when it is not one).
    static auto open(std::string_view bytes, const package_limits& limits = {}) -> zt::result<package>;
    /// Opens the zip archive at `path`, which is read part by part as they are asked for, never whole.
    static auto open_file(const std::string& path, const package_limits& limits = {}) -> zt::result<package>;

    package(package&&) noexcept;
    auto operator=(package&&) noexcept -> package&;
    ~package();

    /// True when the archive holds an entry of exactly this name.
    [[nodiscard]] auto has(const std::string& name) const -> bool;
    /// Uncompressed bytes of an entry, bounded by the limits.
    [[nodiscard]] auto read(const std::string& name) -> zt::result<std::string>;
    /// Parses an XML entry; "failed to parse XML" when it is not well-formed, the structure limit's
    /// text when the part and its tree would pass the conversion's structure budget.
    [[nodiscard]] auto xml(const std::string& name) -> zt::result<std::unique_ptr<xml_part>>;
    /// Relationships of the part `name` by id; empty when it has none.
    [[nodiscard]] auto relationships(const std::string& name) -> zt::result<std::map<std::string, relationship>>;
    /// The document's main part: the target of the package's first officeDocument relationship (by
    /// id) that the package holds; `fallback`, the format's usual name, when there is none.
    [[nodiscard]] auto main_part(const std::string& fallback) -> std::string;

private:
    package(zip* archive, package_limits limits) : archive_(archive), limits_(limits) {}
    zip* archive_ = nullptr;
    package_limits limits_;
    std::size_t consumed_ = 0;
};

/// Resolves a relationship target against the folder of part `source`.
[[nodiscard]] auto resolve_part(std::string_view source, std::string_view target) -> std::string;

/// Local name of an element or attribute name ("w:p" -> "p").
[[nodiscard]] auto local_name(const char* name) -> std::string_view;
/// First child element with the local name, or an empty node.
[[nodiscard]] auto child_named(pugi::xml_node node, std::string_view name) -> pugi::xml_node;
/// Attribute by local name, or an empty attribute.
[[nodiscard]] auto attr_named(pugi::xml_node node, std::string_view name) -> pugi::xml_attribute;
/// The relationship id attribute ("r:id" whatever its prefix) or another attribute in that namespace.
[[nodiscard]] auto rel_attr(pugi::xml_node node, std::string_view name = "id") -> std::string;

/// Visits the children of `parent` in document order, and in place those of every wrapper among
/// them: where `visit(child)` answers a node, that node's children come next, then the child's next
/// sibling. The walk keeps its own stack of where each wrapper was left, so no depth of wrappers
/// reaches the call stack or loses text.
template <class Visit>
void visit_entering_wrappers(pugi::xml_node parent, Visit&& visit) {
    std::vector<pugi::xml_node> outer;
    pugi::xml_node n = parent.first_child();
    while (n || !outer.empty()) {
        if (!n) {
            n = outer.back().next_sibling();
            outer.pop_back();
            continue;
        }
        if (const pugi::xml_node inner = visit(n)) {
            outer.push_back(n);
            n = inner.first_child();
        } else {
            n = n.next_sibling();
        }
    }
}

}  // namespace zt::doc_convert::detail
