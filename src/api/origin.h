#pragma once
// The service origin: checking and normalising an address the user or the
// environment gives, by the WHATWG URL rules for what an origin needs.
#include <expected>
#include <string>
#include <string_view>

namespace vexlo {

inline constexpr std::string_view origin_invalid_message = "Geçersiz adres.";
inline constexpr std::string_view origin_extras_message = "Adres kullanıcı bilgisi, sorgu veya parça içeremez.";
inline constexpr std::string_view origin_no_host_message = "Adreste sunucu yok.";
inline constexpr std::string_view origin_https_only_message = "Yerel adresler dışında yalnızca https kabul edilir.";
inline constexpr std::string_view origin_scheme_message = "Yalnızca http(s) adresleri.";

// "Yalnızca köken (ör. <default origin>) girin; yol eklemeyin."
std::string origin_path_message();

// The normalised origin ("https://host" or "http://localhost:8080"), or the
// message of the first rule the text breaks: not a URL, user information /
// query / fragment, a path, no host, plain http to a host that is not
// loopback, another scheme.
std::expected<std::string, std::string> validate_origin(std::string_view text);

}  // namespace vexlo
