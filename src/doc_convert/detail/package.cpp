/*
 * Reads the parts of an Office package out of a zip archive and interprets the XML that links
 * them. The package object owns the libzip handle and a running total of unpacked bytes; read()
 * checks each part against both limits, xml() parses what read() returns, and relationships() and
 * main_part() build on xml(). An XML part also takes from the conversion's structure budget and
 * returns that share when it is destroyed. The free functions at the end resolve part paths and
 * look up XML names without regard to their prefix.
 */
#include "doc_convert/detail/package.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "doc_convert/detail/budget.hpp"

namespace zt::doc_convert::detail {

namespace {
auto zip_failure() { return zt::fail("failed to read ZIP archive", zt::error_kind::parse); }
}  // namespace

auto package::open(std::string_view bytes, const package_limits& limits) -> zt::result<package> {
    // The archive library takes no bytes as an archive without entries; for a document that is a
    // broken package, not one of an unknown kind.
    if (bytes.empty()) return zip_failure();
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes: they stay with the caller and are read in place.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return zip_failure();
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        // A failed open leaves the source with us, so it is freed here; after a successful open
        // the archive owns it.
        zip_source_free(source);
        return zip_failure();
    }
    return package(archive, limits);
}

auto package::open_file(const std::string& path, const package_limits& limits) -> zt::result<package> {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // Only a file that cannot be opened or read counts as an I/O error; any other failure
        // means the content is no usable zip archive.
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ) return zt::fail("I/O error", zt::error_kind::io);
        return zip_failure();
    }
    return package(archive, limits);
}

xml_part::~xml_part() {
    // The tree goes first, then the buffer it points into.
    doc.reset();
    // Runs after the tree is gone. `counted` stays 0 when nothing was taken for the buffer, so a
    // half-built part gives back only what it took.
    give_back_structure(counted);
}

package::package(package&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), limits_(other.limits_), consumed_(other.consumed_) {}

auto package::operator=(package&& other) noexcept -> package& {
    if (this != &other) {
        // The handle held so far is discarded before the new one is taken over, or it would leak.
        // Taking it leaves null in `other`, so its destructor discards nothing.
        if (archive_ != nullptr) zip_discard(archive_);
        archive_ = std::exchange(other.archive_, nullptr);
        limits_ = other.limits_;
        consumed_ = other.consumed_;
    }
    return *this;
}

package::~package() {
    if (archive_ != nullptr) zip_discard(archive_);
}

// zip_name_locate answers -1 for an unknown name; flags of 0 make it match the full path and the
// letter case.
auto package::has(const std::string& name) const -> bool { return zip_name_locate(archive_, name.c_str(), 0) >= 0; }

// Checks the declared size against both limits before allocating, then unpacks exactly that many
// bytes. Failures leave `consumed_` as it was.
auto package::read(const std::string& name) -> zt::result<std::string> {
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
    if (index < 0) return zt::fail(fmt::format("malformed document: missing part {}", name), zt::error_kind::parse);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return zip_failure();
    if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limits_.part_limit) {
        return zt::fail(fmt::format("document too large: one of its parts unpacks to {}, more than the {} a part may take",
                                    megabytes(st.size), megabytes(limits_.part_limit)),
                        zt::error_kind::invalid_argument);
    }
    // The subtraction cannot wrap: `consumed_` grows only by sizes that passed this check. With
    // the default limits and 764 MiB already read, a part of 5 MiB is refused although it is below
    // the part limit.
    if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limits_.total_limit - consumed_) {
        return zt::fail(fmt::format("document too large: its parts unpack to more than {} in all", megabytes(limits_.total_limit)),
                        zt::error_kind::invalid_argument);
    }
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) return zip_failure();
    std::string out;
    // zip_stat_init set the size to 0, so an entry without a declared size gets an empty buffer
    // and passes only if the probe finds no data.
    out.resize(static_cast<std::size_t>(st.size));
    std::size_t filled = 0;
    bool failed = false;
    // Read no further than the declared size plus one probe byte: a size that lies is a broken
    // archive, and the probe keeps a lying entry from inflating without bound.
    while (true) {
        if (filled == out.size()) {
            char probe = 0;
            const zip_int64_t n = zip_fread(file, &probe, 1);
            // Only a clean end of data gives 0; 1 means the entry is longer than declared, and a
            // negative value is a read error.
            failed = n != 0;
            break;
        }
        const zip_int64_t n = zip_fread(file, out.data() + filled, out.size() - filled);
        // Ending before the buffer is full means the entry is shorter than declared, which fails
        // like a read error.
        if (n <= 0) {
            failed = true;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    zip_fclose(file);
    if (failed) return zip_failure();
    consumed_ += out.size();
    return out;
}

// The part lives on the heap because the tree points into its buffer, and both must keep their
// address when the result is handed on.
auto package::xml(const std::string& name) -> zt::result<std::unique_ptr<xml_part>> {
    auto part = std::make_unique<xml_part>();
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
    zip_stat_t st;
    zip_stat_init(&st);
    // Takes the structure budget before anything is unpacked. A missing or oversized part is
    // passed over here, so that read() below reports it with its own message.
    if (index >= 0 && zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 &&
        st.size <= limits_.part_limit) {
        if (!take_structure(static_cast<std::size_t>(st.size))) return zt::fail(structure_limit_text(), zt::error_kind::invalid_argument);
        // Recorded as soon as it is taken, so that each error return below gives it back through
        // the destructor.
        part->counted = static_cast<std::size_t>(st.size);
    }
    auto bytes = read(name);
    if (!bytes) return zt::fail(bytes.error());
    part->buffer = std::move(*bytes);
    // No DTD processing at all: pugixml skips the document type and never expands entities
    // beyond the five predefined ones and character references.
    const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata_single;
    // parse_ws_pcdata_single keeps white space that is an element's only content, so the space in
    // "<w:t> </w:t>" survives. Parsing in place writes into the buffer, which must stay untouched
    // as long as the tree is used.
    const auto parsed = part->doc.load_buffer_inplace(part->buffer.data(), part->buffer.size(), flags, pugi::encoding_auto);
    // The tree's allocations come from the conversion's structure budget.
    if (parsed.status == pugi::status_out_of_memory) return zt::fail(structure_limit_text(), zt::error_kind::invalid_argument);
    if (!parsed) return zt::fail("failed to parse XML", zt::error_kind::parse);
    return part;
}

auto package::relationships(const std::string& name) -> zt::result<std::map<std::string, relationship>> {
    std::map<std::string, relationship> out;
    // "word/document.xml" leads to "word/_rels/document.xml.rels", and the empty name, which
    // stands for the package itself, to "_rels/.rels".
    const auto slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string rels = folder + "_rels/" + file + ".rels";
    if (!has(rels)) return out;
    auto part = xml(rels);
    if (!part) return zt::fail(part.error());
    for (pugi::xml_node r : (*part)->doc.document_element().children()) {
        if (local_name(r.name()) != "Relationship") continue;
        relationship rel;
        rel.type = r.attribute("Type").value();
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        const std::string target = r.attribute("Target").value();
        // Internal targets are relative to the folder of the part `name`, not to the "_rels"
        // folder; external ones are kept as written.
        rel.target = rel.external ? target : resolve_part(name, target);
        // The table outlives the part it was read from.
        spend_text(rel.type.size() + rel.target.size() + std::strlen(r.attribute("Id").value()) + 160);
        // emplace does not overwrite, so the first of two relationships with the same id wins.
        out.emplace(r.attribute("Id").value(), std::move(rel));
    }
    return out;
}

// An unreadable relationship part is not an error here: it leads to `fallback`, just as a missing
// one does.
auto package::main_part(const std::string& fallback) -> std::string {
    if (auto root = relationships(""); root) {
        // The map orders ids as strings, so "rId10" is tried before "rId2". Only the end of the
        // type is compared, which accepts URIs that differ in what comes before it.
        for (const auto& [id, rel] : *root)
            if (rel.type.ends_with("/officeDocument") && !rel.external && has(rel.target)) return rel.target;
    }
    return fallback;
}

// A target starting with '/' counts from the package root and ignores `source`. Otherwise
// "../media/a.png" seen from "word/document.xml" is joined to "word/../media/a.png" and comes out
// as "media/a.png".
auto resolve_part(std::string_view source, std::string_view target) -> std::string {
    std::string joined;
    if (!target.empty() && target.front() == '/') {
        joined = std::string(target.substr(1));
    } else {
        const auto slash = source.rfind('/');
        joined = std::string(slash == std::string_view::npos ? "" : source.substr(0, slash + 1)) + std::string(target);
    }
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string seg = joined.substr(start, end - start);
        if (seg == "..") {
            // A ".." above the root has nothing to remove and is dropped, so the result never
            // starts with one.
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            // Empty segments are skipped along with ".", so doubled or trailing slashes leave no
            // trace in the path.
            segments.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

// The result is a view into `name` and lives no longer than it; a name without a colon comes back
// whole.
auto local_name(const char* name) -> std::string_view {
    std::string_view n(name);
    const auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

auto child_named(pugi::xml_node node, std::string_view name) -> pugi::xml_node {
    // Looks at direct children only; the type check skips text and comments.
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
    return {};
}

auto attr_named(pugi::xml_node node, std::string_view name) -> pugi::xml_attribute {
    for (pugi::xml_attribute a : node.attributes())
        if (local_name(a.name()) == name) return a;
    return {};
}

auto rel_attr(pugi::xml_node node, std::string_view name) -> std::string {
    // Relationship attributes are namespaced ("r:id"); an unprefixed "id" is something else.
    for (pugi::xml_attribute a : node.attributes()) {
        const std::string_view full(a.name());
        // Requires a colon in the name, so on an element with both id="256" and r:id="rId2" the
        // answer is "rId2". The prefix itself is not compared.
        if (full.find(':') != std::string_view::npos && local_name(a.name()) == name) return a.value();
    }
    return {};
}

}  // namespace zt::doc_convert::detail
