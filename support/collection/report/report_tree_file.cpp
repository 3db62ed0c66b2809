// report_tree_file.cpp: writing "xmltree.xml" (see report_tree_file.h) and cNode::saveToFile.
#include "support/collection/report/report_tree_file.h"

#include "support/collection/report/report_node.h"

#include "framework/core/files/file_content.h"
#include "framework/core/handles/handle.h"

#include <exception>

#include <windows.h>

namespace zel::report {
namespace {

bool write_units(HANDLE file, std::wstring_view text) noexcept {
    return files::write_whole(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

} // namespace

XmlError write_tree_file(const wchar_t* path, std::wstring_view text) {
    win::unique_handle file(
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return XmlError::cannot_open_for_writing;
    }
    static constexpr unsigned char byte_order_mark[] = {0xFF, 0xFE};
    const bool written = files::write_whole(file.get(), byte_order_mark, sizeof byte_order_mark) &&
                         write_units(file.get(), tree_file_declaration) && write_units(file.get(), text);
    if (!written) {
        const DWORD code = GetLastError();
        file.reset();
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
