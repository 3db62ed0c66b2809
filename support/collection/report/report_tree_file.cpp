// report_tree_file.cpp: writing "xmltree.xml" (see report_tree_file.h) and cNode::saveToFile.
#include "support/collection/report/report_tree_file.h"

#include "support/collection/report/report_node.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <windows.h>

namespace zel::report {
namespace {

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

bool write_units(std::FILE* file, std::wstring_view text) noexcept {
    return std::fwrite(text.data(), sizeof(wchar_t), text.size(), file) == text.size();
}

// The system's code of the C runtime's latest failed call, which it keeps in _doserrno; a write
// that the disk cut short leaves only errno.
DWORD runtime_failure_code(DWORD fallback) noexcept {
    if (_doserrno != 0) {
        return static_cast<DWORD>(_doserrno);
    }
    return errno == ENOSPC ? ERROR_DISK_FULL : fallback;
}

} // namespace

XmlError write_tree_file(const wchar_t* path, std::wstring_view text) {
    _doserrno = 0;
    errno = 0;
    std::unique_ptr<std::FILE, file_closer> file(_wfopen(path, L"wb"));
    if (!file) {
        SetLastError(runtime_failure_code(ERROR_OPEN_FAILED));
        return XmlError::cannot_open_for_writing;
    }
    static constexpr unsigned char byte_order_mark[] = {0xFF, 0xFE};
    const bool written = std::fwrite(byte_order_mark, 1, sizeof byte_order_mark, file.get()) == sizeof byte_order_mark &&
                         write_units(file.get(), tree_file_declaration) && write_units(file.get(), text);
    // Buffered bytes reach the file only when it is closed, so the close is part of the write.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        const DWORD code = runtime_failure_code(ERROR_WRITE_FAULT);
        DeleteFileW(path);
        SetLastError(code);
        return XmlError::cannot_write_into_file;
    }
    return XmlError::none;
}

} // namespace zel::report

// The whole text is built before the file is opened: a tree that cannot be turned into text
// (no memory, a node that fails) leaves any existing file untouched and reports failure.
bool cNode::saveToFile(const wchar_t* path, std::span<wchar_t, 256> errorText) const {
    XmlError outcome = XmlError::cannot_write_into_file;
    try {
        XmlNode root = XmlNode::createElement(L"Root");
        if (writeElement(root)) {
            outcome = zel::report::write_tree_file(path, root.toString(0));
        }
    } catch (const std::exception&) {
        outcome = XmlError::cannot_write_into_file;
    }
    const std::wstring_view text = XmlNode::errorText(outcome);
    errorText[text.copy(errorText.data(), errorText.size() - 1)] = L'\0';
    return outcome == XmlError::none;
}
