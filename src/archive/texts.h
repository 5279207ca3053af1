#pragma once
// The Hungarian texts of the ZIP layer, in one place. "%s" and "%d" are filled in order (Fmt); a
// library's own text follows a sentence as its detail (WithDetail).
namespace plq::texts {

// Reading packages (libzip).
inline constexpr const char* kPackageUnreadable = "A(z) %s csomag nem olvasható!";
inline constexpr const char* kEntryUnreadable = "A(z) %s csomag '%s' bejegyzése nem olvasható!";
inline constexpr const char* kTooManyEntries =
    "A(z) %s csomag %s bejegyzést tartalmaz, legfeljebb %s lehet; nem bontható ki!";
inline constexpr const char* kEntrySizeDiffers = "%s: %s: az adatok nem egyeznek a tárolt mérettel";

// Writing ZIP files in memory (libzip).
inline constexpr const char* kZipNotCreated = "A ZIP-állomány nem hozható létre!";
inline constexpr const char* kZipEntryNotAdded = "A(z) '%s' nem vehető fel a ZIP-állományba!";
inline constexpr const char* kZipFinished = "A ZIP-állomány már lezárult, nem bővíthető!";
inline constexpr const char* kZipNotClosed = "A ZIP-állomány nem zárható le!";
inline constexpr const char* kZipResultUnreadable = "Az elkészült ZIP-állomány nem olvasható!";

}  // namespace plq::texts
