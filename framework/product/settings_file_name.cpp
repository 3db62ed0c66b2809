// settings_file_name.cpp: the settings INI's file name (see settings_file_name.h).
#include "framework/product/settings_file_name.h"

#include "framework/product/identity/product_info.h"

namespace zel::settings {

const std::wstring& GetSettingsFileName() {
    static const std::wstring name = settings_file_name(product::get_product_info().brand);
    return name;
}

std::wstring settings_file_name(int32_t brand) {
    return brand == 1 ? L"velmora5.ini" : L"settings.ini";
}

} // namespace zel::settings
