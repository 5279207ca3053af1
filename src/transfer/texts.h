#pragma once
// The Hungarian texts of the network transfer, in one place. libcurl's own text follows each
// as its detail (WithDetail).
namespace plq::texts {

inline constexpr const char* kNetFailed = "Hiba a hálózati átvitel közben!";
inline constexpr const char* kNetUnreachable = "A kiszolgáló nem érhető el!";
inline constexpr const char* kNetTimedOut = "A kiszolgáló nem válaszolt időben!";
inline constexpr const char* kNetNotTrusted = "A kiszolgáló tanúsítványa nem fogadható el!";
inline constexpr const char* kNetLoginFailed = "A bejelentkezés a kiszolgálóra sikertelen!";
inline constexpr const char* kNetNoSuchFile = "A kért állomány nem található a kiszolgálón!";
inline constexpr const char* kNetLocalWrite = "A letöltött adat nem írható a helyi állományba!";
inline constexpr const char* kNetStartFailed = "A hálózati átvitel nem indítható!";

}  // namespace plq::texts
