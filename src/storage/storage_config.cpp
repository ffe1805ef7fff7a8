// Reading and writing "storage-config.json".

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/storage.hpp"
#include "common/utf8.hpp"

namespace zt::storage {
namespace {

// Accepts a top-level object whose "path" member appears once, as a string; everything else
// inside the object is skipped. A duplicate "path" makes the whole file invalid, which the DOM
// parser would hide by keeping the last value.
class config_reader final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> path;
    bool invalid = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& s) override {
        if (depth_ == 1 && expect_path_) {
            expect_path_ = false;
            path = s;
            return true;
        }
        return value();
    }
    bool start_object(std::size_t) override {
        if (!value()) return false;
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (!value()) return false;
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1 && k == "path") {
            if (seen_path_) return refuse();
            seen_path_ = true;
            expect_path_ = true;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return refuse();
    }

private:
    // A value other than a string where "path"'s value belongs is refused; the top level is
    // known to be an object before parsing starts.
    bool value() {
        if (depth_ == 1 && expect_path_) return refuse();
        return true;
    }
    bool refuse() {
        invalid = true;
        return false;
    }
    int depth_ = 0;
    bool seen_path_ = false;
    bool expect_path_ = false;
};

}  // namespace

auto parse_storage_config(std::string_view text) -> std::optional<std::string> {
    if (!utf8::is_valid(text)) return std::nullopt;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;  // the reader would skip it silently
    // The first value must be an object.
    auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
    config_reader reader;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || reader.invalid || !reader.path) return std::nullopt;
    return reader.path;
}

auto serialize_storage_config(const std::string& path) -> zt::result<std::string> {
    try {
        nlohmann::ordered_json doc = nlohmann::ordered_json::object();
        doc["path"] = path;
        return doc.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what(), error_kind::invalid_argument);
    }
}

}  // namespace zt::storage
