// ini_file.cpp: decoding, reading, writing, loading and saving INI files (see ini_file.h).
#include "framework/core/ini/ini_file.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/whole_file.h"
#include "framework/core/ini/ini_file_access.h"
#include "framework/core/text/string_conversion.h"

#include <algorithm>
#include <new>

namespace zel::ini {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

std::wstring utf16_units(std::string_view bytes, bool big_endian) {
    std::wstring text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        text.push_back(static_cast<wchar_t>(big_endian ? first << 8 | second : second << 8 | first));
    }
    return text;
}

// The bytes from the handle's position to the end of the file.
DWORD read_rest(HANDLE file, std::string& bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        return GetLastError();
    }
    if (size.HighPart != 0) {
        return ERROR_FILE_TOO_LARGE;
    }
    try {
        bytes.assign(size.LowPart, '\0');
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    DWORD done = 0;
    if (!ReadFile(file, bytes.data(), size.LowPart, &done, nullptr)) {
        return GetLastError();
    }
    bytes.resize(done);
    return ERROR_SUCCESS;
}

} // namespace

ini_file::ini_file(ini_file&& other) noexcept
    : root_(std::move(other.root_)), encoding_(other.encoding_), holds_every_line_(other.holds_every_line_) {
    other.root_.clear();
}

ini_file& ini_file::operator=(ini_file&& other) noexcept {
    if (this != &other) {
        root_ = std::move(other.root_);
        other.root_.clear();
        encoding_ = other.encoding_;
        holds_every_line_ = other.holds_every_line_;
    }
    return *this;
}

void ini_file::decode(std::string_view bytes, reading how) {
    root_.clear();
    const unsigned mark = bytes.size() < 2 ? 0
                                           : static_cast<unsigned char>(bytes[0]) |
                                                 static_cast<unsigned char>(bytes[1]) << 8;
    std::wstring text;
    bool marked = true;
    if (mark == 0xFEFF) {
        encoding_ = encoding::utf16_le;
        text = utf16_units(bytes.substr(2), false);
    } else if (mark == 0xFFFE) {
        encoding_ = encoding::utf16_be;
        text = utf16_units(bytes.substr(2), true);
    } else if (bytes.substr(0, utf8_bom.size()) == utf8_bom) {
        encoding_ = encoding::utf8;
        text = to_wide(bytes.substr(utf8_bom.size()));
    } else if (auto utf8 = how == reading::as_written ? utf8_to_wide_strict(bytes) : std::nullopt) {
        encoding_ = encoding::utf8;
        text = std::move(*utf8);
        marked = false;
    } else {
        // No mark and no valid UTF-8: an ANSI file. Readable, but never rewritten (ini_file.h).
        encoding_ = encoding::ansi_code_page;
        text = code_page_to_wide(bytes, CP_ACP);
        marked = false;
    }
    // Without a mark, a null byte is no text: UTF-16 without its mark, or zeros a crash left. And
    // the profile functions read such text in the ANSI code page: UTF-8 beyond ASCII, rewritten
    // with the mark, would read otherwise to them.
    const bool text_whole = marked || std::all_of(bytes.begin(), bytes.end(), [](char c) {
                                return c != '\0' && static_cast<unsigned char>(c) < 0x80;
                            });
    holds_every_line_ = root_.parse(text, how) && text_whole;
}

bool ini_file::read(HANDLE file, reading how) {
    std::string bytes;
    DWORD code = read_rest(file, bytes);
    if (code == ERROR_SUCCESS) {
        try {
            ini_file decoded;
            decoded.decode(bytes, how);
            *this = std::move(decoded);
        } catch (const exceptions::error& failure) {
            code = static_cast<DWORD>(failure.code());
        } catch (const std::bad_alloc&) {
            code = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    return finish_with(code);
}

bool ini_file::write(HANDLE file) const {
    std::string bytes;
    if (!serialize(bytes)) {
        return false;
    }
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        return false;
    }
    // The file grows to its new size before any old byte is overwritten: a disk without room
    // fails here, with the old content still whole.
    if (!files::extend_with_zeros(file, position.QuadPart + bytes.size()) ||
        !SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        return false;
    }
    if (written != bytes.size()) {
        // Never end the file after a short write: that would cut off what was not rewritten.
        return finish_with(ERROR_WRITE_FAULT);
    }
    if (!SetEndOfFile(file)) {
        return false;
    }
    return finish_with(ERROR_SUCCESS);
}

bool ini_file::load(const std::wstring& path) {
    ini_file loaded;
    const DWORD code = [&]() -> DWORD {
        const win::unique_handle file =
            open_file(path, FILE_READ_DATA, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, true);
        if (!file) {
            return GetLastError();
        }
        files::file_range_lock lock;
        if (!lock_file(file.get(), false, lock)) {
            return GetLastError();
        }
        return loaded.read(file.get()) ? ERROR_SUCCESS : GetLastError();
    }();
    if (code == ERROR_SUCCESS) {
        *this = std::move(loaded);
    }
    return finish_with(code);
}

bool ini_file::save(const std::wstring& path) const {
    std::string bytes;
    if (!serialize(bytes)) {
        return false;
    }
    files::whole_rewrite_rules rules;
    rules.lock = [](HANDLE file, files::file_range_lock& lock) { return lock_file(file, true, lock); };
    return finish_with(files::rewrite_file_whole(
        path, [&](const std::optional<std::string>&) { return files::whole_rewrite{.content = bytes}; }, rules));
}

} // namespace zel::ini
