#pragma once
// The Hungarian texts of the installation report, in one place. The Firebird client's own
// text follows a sentence as its detail (WithDetail).
namespace plq::texts {

inline constexpr const char* kDatabaseClientFailed = "Az adatbázis-kezelő hibát jelzett!";
inline constexpr const char* kNoSuchField = "A(z) '%s' mező nem található";
inline constexpr const char* kUnsupportedFieldType = "Nem támogatott mezőtípus: %d";
inline constexpr const char* kDatabaseNotOpen = "Az adatbázis nincs megnyitva";
inline constexpr const char* kFieldTypeDiffers =
    "Típuseltérés a(z) '%s' mezőnél, várt: %s, tényleges: %s";
inline constexpr const char* kServiceNotAttached = "A szolgáltatáskezelő nincs csatlakoztatva";
inline constexpr const char* kNoServerVersion =
    "A szolgáltatáskezelő nem adta meg a kiszolgáló változatát";
inline constexpr const char* kServerVersionTooLong = "A kiszolgáló változata túl hosszú";
inline constexpr const char* kServiceAnswerBroken = "A szolgáltatáskezelő válasza nem értelmezhető";

// The database's backup and its restore.
inline constexpr const char* kLocalAttachment = "helyi";
inline constexpr const char* kBackupServiceFailed =
    "A szolgáltatáskezelő nem tudta menteni az adatbázist!";
inline constexpr const char* kNotABackup = "A(z) %s nem adatbázis-mentés!";
inline constexpr const char* kBackupIncomplete = "A(z) %s mentés hiányos!";
inline constexpr const char* kRestoreUnfinished = "A visszaállítás nem jutott a végéig";
inline constexpr const char* kRestoreFailed = "A(z) %s mentés nem állítható vissza!";

// The notification e-mail.
inline constexpr const char* kBadMailAddress = "Érvénytelen e-mail cím: (%s)";
inline constexpr const char* kNoMailServer = "Nincs megadva levelezőkiszolgáló (SmtpHost).";

// Compressed database values (zlib's own text follows).
inline constexpr const char* kInflateFailed = "Kitömörítési hiba: %s";
inline constexpr const char* kInflateFailedCode = "Kitömörítési hiba: %s (zlib %d)";

}  // namespace plq::texts
