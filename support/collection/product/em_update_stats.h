// em_update_stats.h: "EmUpdateStats.txt", the product's state in a small INI-style report that
// every package can carry.
//
// Written in this order: the registry errors ("RegistryBase", "Version", "SetupVersion" of
// "Errors") when the product's key (32-bit view) or its values cannot be read; "GUID",
// "Edition" and "Version" of "Main" (the key's "Version" text, '.', its "SetupVersion", cut to
// 19 characters); the probes of the product's local ports 27275, 18821 and 7754 ("Ports", with
// their errors in "Errors", which may therefore stand after "Main"); the other security
// products (security_center.h). The file is ANSI with CR LF and no byte-order mark.
//
//   zel::support::write_em_update_stats(temp_folder + L"\\EmUpdateStats.txt");
#pragma once
#include <cstdint>
#include <string>

// Windows Sockets' start-up record, without pulling <winsock2.h> into every includer (it must
// come before <windows.h>).
struct WSAData;

namespace zel::support {

// WSAStartup's shape.
using winsock_startup = int(__stdcall*)(unsigned short version, WSAData* data);

// Where the report looks; tests hand in a key of their own or a Winsock start that fails.
struct em_stats_sources {
    std::wstring product_subkey;       // below HKEY_LOCAL_MACHINE, 32-bit view; empty: no product
    winsock_startup startup = nullptr; // null: WSAStartup
};

// Empties or creates the file and writes the whole report for the running product; returns 0.
// When Winsock cannot be started nothing is written, not even the empty file.
uint32_t write_em_update_stats(const std::wstring& path);
uint32_t write_em_update_stats(const std::wstring& path, const em_stats_sources& sources);

} // namespace zel::support
