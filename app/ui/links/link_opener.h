// link_opener.h: how the window opens what its links point at.
//
// Every link of the window (the help and what-next links, the panels' "Learn more", addresses
// in a details box, the last package's folder) opens through here: the system's "open" verb by
// default. Tests put a recorder in, so that no browser or file manager is ever started.
//
//   zel::app::open_link(L"https://www.velmora.example/en-us/download");
//   zel::app::set_link_opener([&](const std::wstring& target, const std::wstring&) { opened.push_back(target); });
#pragma once
#include <functional>
#include <string>

namespace zel::app {

using link_opener = std::function<void(const std::wstring& target, const std::wstring& parameters)>;

// An empty opener puts the system's back.
void set_link_opener(link_opener opener);

void open_link(const std::wstring& target, const std::wstring& parameters = {});

} // namespace zel::app
