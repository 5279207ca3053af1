#pragma once
// The Hungarian texts of the update packages (catalogue, scripts, unpacking, the ZIP files),
// in one place. "%s" and "%d" are filled in order (Fmt); a library's own text follows a
// sentence as its detail (WithDetail).
namespace plq::texts {

// The catalogue.
inline constexpr const char* kBadModuleName = "Érvénytelen modulnév: '%s'";
inline constexpr const char* kCatalogueEndsInBlock =
    "A katalógus a(z) '%s' modul blokkjában ér véget";
inline constexpr const char* kBadDateTime = "'%s' nem érvényes dátum és idő";
inline constexpr const char* kBadWholeNumber = "'%s' nem érvényes egész szám";
inline constexpr const char* kSizeOutOfRange = "A(z) %s byte méret nem 0 és 1 TiB közé esik!";
inline constexpr const char* kTotalSizeTooLarge =
    "A modulok összmérete túl nagy: nem fér el 64 biten!";

// The command script's paths.
inline constexpr const char* kPathTooLong = "Túl hosszú útvonal: %s";
inline constexpr const char* kPathOutside = "Tiltott útvonal, a megengedett mappákon kívül: %s";
inline constexpr const char* kTooManySplits = "A COPY sor túl sokféleképpen bontható fel!";

// Reading packages (libzip).
inline constexpr const char* kPackageUnreadable = "A(z) %s csomag nem olvasható!";
inline constexpr const char* kEntryUnreadable = "A(z) %s csomag '%s' bejegyzése nem olvasható!";
inline constexpr const char* kEntrySizeDiffers = "%s: %s: az adatok nem egyeznek a tárolt mérettel";

// Writing ZIP files in memory (libzip).
inline constexpr const char* kZipNotCreated = "A ZIP-állomány nem hozható létre!";
inline constexpr const char* kZipEntryNotAdded = "A(z) '%s' nem vehető fel a ZIP-állományba!";
inline constexpr const char* kZipFinished = "A ZIP-állomány már lezárult, nem bővíthető!";
inline constexpr const char* kZipNotClosed = "A ZIP-állomány nem zárható le!";
inline constexpr const char* kZipResultUnreadable = "Az elkészült ZIP-állomány nem olvasható!";

}  // namespace plq::texts
