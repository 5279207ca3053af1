#pragma once
// The Hungarian texts of the document writer, in one place. "%s" and "%d" are filled in
// order (Fmt).
namespace plq::texts {

inline constexpr const char* kNoTable = "A dokumentumban nincs táblázat!";
inline constexpr const char* kNoSuchCell =
    "A táblázatnak nincs %d. sor %d. oszlop cellája (%d sora és %d oszlopa van)!";
inline constexpr const char* kNotPng = "A kép nem PNG formátumú!";
inline constexpr const char* kPngWithoutSize = "A PNG kép mérete nem olvasható ki!";
inline constexpr const char* kBadMargin = "A margó szélessége csak 0 vagy annál nagyobb lehet!";
inline constexpr const char* kNoRoomForText = "A margók nem hagynak helyet a szövegnek!";
inline constexpr const char* kBadTableSize =
    "A táblázatnak legalább egy sora és 1-%d oszlopa lehet, nem %d x %d!";
inline constexpr const char* kBadCellWidth =
    "A cella szélessége csak pontokban megadott szám lehet!";

}  // namespace plq::texts
