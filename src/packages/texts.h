#pragma once
// The Hungarian texts of the update packages (catalogue, scripts, unpacking, staging),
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

// The catalogue's report of a broken block: the file, then the line.
inline constexpr const char* kBadCatalogue = "Hibás leíró állomány! (%s)";
inline constexpr const char* kCatalogueLine = " - %d.sor : %s";

// The command script.
inline constexpr const char* kScriptMissing = "Hiányzó parancsállomány: (%s)!";
inline constexpr const char* kScriptPathTooLong = "Túl hosszú útvonal: (%s:%s)!";
inline constexpr const char* kScriptPathForbidden = "Tiltott útvonal: (%s:%s)!";
inline constexpr const char* kScriptFileMissing = "Hiányzó állomány: (%s:%s)!";
inline constexpr const char* kCopyWithoutTarget =
    "A(z) %s célkönyvtára nem hozható létre: a COPY célja üres";

// The command script's paths.
inline constexpr const char* kPathTooLong = "Túl hosszú útvonal: %s";
inline constexpr const char* kPathOutside = "Tiltott útvonal, a megengedett mappákon kívül: %s";
inline constexpr const char* kTooManySplits = "A COPY sor túl sokféleképpen bontható fel!";

// Unpacking: an entry that is refused, and why.
inline constexpr const char* kEntryRefused = "%s: elutasított bejegyzés: \"%s\" (%s)";
inline constexpr const char* kRefusedSymlink = "szimbolikus hivatkozás nem bontható ki";
inline constexpr const char* kRefusedSpecial = "különleges állomány nem bontható ki";
inline constexpr const char* kRefusedAbsolute = "abszolút útvonal";
inline constexpr const char* kRefusedDrive = "meghajtó-előtag";
inline constexpr const char* kRefusedTooLong = "hosszabb, mint a rendszer engedi";
inline constexpr const char* kRefusedOutside = "a célkönyvtáron kívülre vezet";
inline constexpr const char* kRefusedEmpty = "üres név";
// A package that would unpack to far more than its size, or to more than the disk holds.
inline constexpr const char* kUnpacksTooLarge =
    "%s: kibontva %s bájt lenne, a csomag méretének több mint %s-szerese; nem bontható ki";
inline constexpr const char* kNoSpaceToUnpack =
    "%s: a kibontáshoz %s bájt kell, de csak %s bájt szabad (%s); nem bontható ki";
inline constexpr const char* kFolderInTheWay = "%s: \"%s\": azonos nevű könyvtár áll a helyén";

// The updater's own replacement.
inline constexpr const char* kProgramNotInPackage = "%s: a csomagban nincs \"%s\"";
inline constexpr const char* kUpdaterReplaced = "A frissítő program cseréje megtörtént!";
inline constexpr const char* kRestartUpdater = "Lépjen ki, majd indítsa újra a frissítő programot!";

}  // namespace plq::texts
