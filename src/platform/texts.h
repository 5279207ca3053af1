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

// The registry store.
inline constexpr const char* kRegistryLineBreak =
    "A rendszerleíró adatbázis értéke nem tartalmazhat sortörést!";

}  // namespace plq::texts
