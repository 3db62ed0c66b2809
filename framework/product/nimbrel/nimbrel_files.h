// nimbrel_files.h: the files a product built on the Nimbrel framework keeps instead of an
// installer setup.ini.
//
// Each framework product has a folder named after its product id in two trees: under the
// native Common Files folder (<Common Files>\<company>\Nimbrel\<id>, holding product-info.xml
// with its version) and under the common application data folder
// (<ProgramData>\<company>\Nimbrel\<id>, holding nimbrel.ini with its installation facts in a
// section named after the id). "Native" is the folder of the machine's own architecture, so a
// 32-bit program on 64-bit Windows looks in "C:\Program Files\Common Files".
//
//   zel::nimbrel::framework_version v = zel::nimbrel::get_product_info_version(L"ostrel-av");
//   std::wstring folder = zel::nimbrel::get_product_install_dir(L"ostrel-av");   // empty when unknown
#pragma once
#include "framework/core/files/file_version.h"

#include <cstdint>
#include <string>

namespace zel::nimbrel {

// major.minor.build.revision, the same four parts as a file's version resource.
using framework_version = files::file_version;

// <native Common Files>\<company>\Nimbrel
std::wstring get_nimbrel_common_files_dir();

// The product's folder below it; an empty id throws zel::exceptions::error "Empty product id
// for get_product_nimbrel_common_files_dir.".
std::wstring get_product_nimbrel_common_files_dir(const std::wstring& product_id);

// <common application data>\<company>\Nimbrel
std::wstring get_nimbrel_data_dir();

// The product's own folder in the framework data folder, which holds its nimbrel.ini: the folder
// that file is read and written through (foreign_file.h).
std::wstring get_product_nimbrel_data_dir(const std::wstring& product_id);

// <common application data>\<company>\Nimbrel\<id>\nimbrel.ini
std::wstring get_product_nimbrel_ini_path(const std::wstring& product_id);

// The text of "product-info/version" in the product's product-info.xml, read as up to four
// dot-separated numbers; 0.0.0.0 when the file is missing or unreadable or has no version.
framework_version get_product_info_version(const std::wstring& product_id);

// The version text as up to four numbers separated by '.'; missing parts are 0.
framework_version parse_framework_version(const char* text);

// "product-dir" of the product's section in nimbrel.ini, or empty.
std::wstring get_product_dir(const std::wstring& product_id);

// The installation folder: "company-install-path" (default: native Program Files\<company>)
// joined with "product-dir"; empty when "product-dir" is.
std::wstring get_product_install_dir(const std::wstring& product_id);

// "Edition" of the section <id>.product, or 0.
int32_t get_product_edition(const std::wstring& product_id);

} // namespace zel::nimbrel
