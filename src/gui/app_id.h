// The application's identity on the desktop. The reverse-domain identifier
// names the settings file, the data directory, the keychain service and the
// desktop entry alike.
#pragma once

namespace cartly {

inline constexpr char kAppId[] = "org.cartly.Cartly";
inline constexpr char kAppName[] = "Cartly";
// The key of the password in the desktop's secret store.
inline constexpr char kPasswordKey[] = "Password";

// Registers the identity above with the running QApplication (names, desktop
// file name) so that QStandardPaths and QSettings resolve under it.
void registerAppIdentity();

}  // namespace cartly
