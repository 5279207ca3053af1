#pragma once
// The Hungarian texts of the platform layer, in one place. "%s" and "%d" are filled in order
// (Fmt); a system's own text follows a sentence as its detail (WithDetail).
namespace plq::texts {

// OsError, by what failed; "%s" is the file or folder.
inline constexpr const char* kAccessFailed = "Hiba a(z) %s elérése közben!";
inline constexpr const char* kOpenFailed = "A(z) %s állomány nem nyitható meg!";
inline constexpr const char* kReadFailed = "A(z) %s állomány nem olvasható!";
inline constexpr const char* kWriteFailed = "A(z) %s állomány nem írható!";
inline constexpr const char* kCreateFolderFailed = "A(z) %s mappa nem hozható létre!";
inline constexpr const char* kRenameFailed = "A(z) %s nem nevezhető át!";
inline constexpr const char* kDeleteFailed = "A(z) %s nem törölhető!";
inline constexpr const char* kLockFailed = "A(z) %s mappa nem zárolható!";

// The C++ library's own exceptions (MessageOf).
inline constexpr const char* kFileSystemFailed = "Hiba a fájlrendszer elérése közben!";
inline constexpr const char* kOutOfMemory = "Hiba! Elfogyott a memória!";
inline constexpr const char* kProgramFault = "Váratlan programhiba!";

// Code pages (iconv).
inline constexpr const char* kConverterFailed = "A(z) %s -> %s kódlap-átalakítás nem indítható!";
inline constexpr const char* kConversionFailed = "Hiba a szöveg kódlap-átalakítása közben!";

// OpenSSL (the machine key's protection; what OpenSSL was doing follows as the detail).
inline constexpr const char* kCryptoFailed = "Hiba a titkosítás közben!";

// Code pages named in a setting.
inline constexpr const char* kUnknownCodePage = "Ismeretlen kódlap: \"%s\"";

// INI files: the part ("szakasz", "kulcs", "érték") and its text.
inline constexpr const char* kBadIniName = "Érvénytelen INI-%s: \"%s\"";
inline constexpr const char* kIniSection = "szakasz";
inline constexpr const char* kIniKey = "kulcs";
inline constexpr const char* kIniValue = "érték";
inline constexpr const char* kEmptyIniKey = "Érvénytelen INI-kulcs: üres";

// The machine key.
inline constexpr const char* kNotAMachineKey = "%s: nem gépkulcs";

// The registry store, and why a line of it counts as damaged.
inline constexpr const char* kRegistryLineBreak =
    "A rendszerleíró adatbázis értéke nem tartalmazhat sortörést!";
inline constexpr const char* kRegBadValueName = "hibás értéknév";
inline constexpr const char* kRegMissingEquals = "hiányzó \"=\"";
inline constexpr const char* kRegBadString = "hibás szöveges érték";
inline constexpr const char* kRegBadDword = "hibás dword érték";
inline constexpr const char* kRegBadHeader = "hibás fejléc";
inline constexpr const char* kRegUnclosedKey = "lezáratlan kulcsnév";
inline constexpr const char* kRegValueOutsideKey = "érték kulcson kívül";

// Command-line options (ParseOptions); the program's hint to --help follows each.
inline constexpr const char* kUnknownOption = "Hiba! Ismeretlen kapcsoló: %s";
inline constexpr const char* kOptionNeedsValue = "Hiba! A(z) %s kapcsoló után egy érték kell!";
inline constexpr const char* kAmbiguousOption =
    "Hiba! A(z) %s kapcsoló nem egyértelmű (lehet: %s)!";
inline constexpr const char* kOptionTakesNoValue = "Hiba! A(z) %s kapcsoló nem vár értéket!";

}  // namespace plq::texts
