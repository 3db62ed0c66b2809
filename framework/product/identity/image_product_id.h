// image_product_id.h: the "ProductId" of a module's version resource, read from the module's
// image as it lies mapped in memory.
//
// The resource directory is reached through the PE optional header; the version resource is
// the first name and first language under RT_VERSION (16). Its VS_VERSIONINFO block is walked
// with find_product_id. The text returned points into the image and lives as long as the module.
//
//   const zel::product::product_id_read id = zel::product::read_product_id();
//   if (!id.found) throw zel::exceptions::error(id.text);   // id.text names the failure
#pragma once

namespace zel::product {

struct product_id_read {
    bool found;
    // The product id (found) or one of the failure texts below.
    const wchar_t* text;
};

inline constexpr const wchar_t* no_resource_section_text = L"There is no resource section in module";
inline constexpr const wchar_t* empty_resource_section_text = L"Resource section is empty";
inline constexpr const wchar_t* no_product_id_text = L"Unable to determine product identifier from resources!";

// The product id of the image mapped at image_base (a module handle).
product_id_read read_product_id_from_image(const void* image_base) noexcept;

// The product id of this program's own executable.
product_id_read read_product_id() noexcept;

} // namespace zel::product
