// Secrets in the Secret Service through libsecret, one item per key under the application's schema.

#include "lib/router/secrets.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

namespace zt::lib::secrets {
namespace {

auto schema() -> const SecretSchema* {
    static const SecretSchema s = {
        "com.halvern.zentrove",
        SECRET_SCHEMA_NONE,
        {
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// No bus, or nobody owning the Secret Service name on it, means there is no store at all;
// secrets are then refused rather than kept anywhere else.
auto failure(GError* error, const char* action) -> tl::unexpected<zt::error> {
    std::string why = error && error->message ? error->message : "unknown error";
    bool unavailable = error && (error->domain == G_DBUS_ERROR ||
                                 (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED));
    g_clear_error(&error);
    if (unavailable)
        return fail(fmt::format("Secret Service is not available, so the secret cannot be {}: {}", action, why),
                    error_kind::io);
    return fail(fmt::format("The secret cannot be {} in the Secret Service: {}", action, why), error_kind::io);
}

// libsecret takes C strings: a NUL byte would silently shorten the key or the stored value.
auto check_text(const std::string& text, const char* what) -> zt::result<void> {
    if (text.find('\0') != std::string::npos)
        return fail(fmt::format("The secret {} must not contain a NUL character", what), error_kind::invalid_argument);
    return {};
}

}  // namespace

auto get(const std::string& key) -> zt::result<std::optional<std::string>> {
    if (auto ok = check_text(key, "key"); !ok) return fail(ok.error());
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) {
        if (found) secret_password_free(found);
        return failure(error, "read");
    }
    if (!found) return std::optional<std::string>{};
    std::string out(found);
    secret_password_free(found);  // wipes the copy libsecret kept
    return std::optional<std::string>(std::move(out));
}

auto set(const std::string& key, const std::string& value) -> zt::result<void> {
    if (auto ok = check_text(key, "key"); !ok) return ok;
    if (auto ok = check_text(value, "value"); !ok) return ok;
    GError* error = nullptr;
    std::string label = fmt::format("Zentrove: {}", key);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                             &error, "key", key.c_str(), nullptr);
    if (!ok || error) return failure(error, "stored");
    return {};
}

auto remove(const std::string& key) -> zt::result<void> {
    if (auto ok = check_text(key, "key"); !ok) return ok;
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) return failure(error, "deleted");
    return {};
}

}  // namespace zt::lib::secrets
