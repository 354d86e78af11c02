// Settings of the component, kept as registry-style values (key, section,
// name) in an INI file per registry key. The file for a key is the one named
// by $VUVUZA_SETTINGS when that is set, else $XDG_CONFIG_HOME (default
// $HOME/.config) followed by the key with '/' for '\' and ".ini"; the INI
// sections are the registry sections.
#ifndef VZ_PLATFORM_UTILITY_SETTINGS_H_
#define VZ_PLATFORM_UTILITY_SETTINGS_H_

#include <string>

namespace wn {
namespace reg_key {

// The key under which the component's settings live.
inline const std::wstring PRODUCT_KEY = L"Software\\Orvane\\Scrivane\\16\\x64";

namespace section {
inline const std::wstring COMMON = L"Common";
}  // namespace section

namespace value {
// Text: the review service's address, e.g. "https://reviews.example.com/".
inline const std::wstring WENDREL_PATH = L"WendrelPath";
// Number: non-zero signs in to the review service at start-up.
inline const std::wstring ENABLE_WENDREL_SERVICES = L"EnableWendrelServices";
// Number: the service client's timeout per request in milliseconds; a value
// that is absent or not positive leaves the client's default in force.
inline const std::wstring WENDREL_TIMEOUT_MS = L"WendrelTimeoutMs";
// Text: a PEM file of further certificate authorities the service client
// trusts, for a service with a private CA; certificates are verified always.
inline const std::wstring WENDREL_CA_FILE = L"WendrelCaFile";
}  // namespace value

}  // namespace reg_key
}  // namespace wn

// Returns the text value `name` in `section` of the settings of `key`, or
// `def` when the file, the section or the name is missing or unreadable.
// Sections and names match without regard to ASCII letter case; the first
// occurrence of a name in a section wins. A value is trimmed of blanks, and
// one pair of double quotes around it is removed.
std::wstring GetRegistryItem(const std::wstring& key, const std::wstring& section,
                             const std::wstring& name, const std::wstring& def = L"");

// Number form: a decimal integer (optional sign) or true/false, yes/no,
// on/off; `def` when missing, empty, not a number or out of int's range.
int GetRegistryItem(const std::wstring& key, const std::wstring& section, const std::wstring& name,
                    int def);

namespace ZUZodev {

// The settings file that holds `key`, as an operating-system path (UTF-8).
// Empty when no location can be made: no $HOME for the default location, or
// a key with a "." or ".." component.
std::string SettingsFilePath(const std::wstring& key);

}  // namespace ZUZodev

#endif  // VZ_PLATFORM_UTILITY_SETTINGS_H_
