// version_info_walk.h: finding the "ProductId" string in a VS_VERSIONINFO block.
//
// The block is read in its published layout: each node holds its 16-bit length, the length of
// its value, its type, a zero-terminated wide key, padding to a 32-bit boundary, the value,
// padding again, then its children, each starting on a 32-bit boundary within the parent's
// length. Keys compare without regard to case. The walk trusts nothing in the block: a node
// that claims more bytes than its parent holds, a key or a value without its terminator inside
// the node ends the walk of that level, so a damaged block gives "not found", never a read past
// its end.
//
//   const wchar_t* id = zel::product::find_product_id(block, size);   // L"ostrel-av" or null
#pragma once
#include <cstddef>

namespace zel::product {

// The value of the first "ProductId" string of any string table of any "StringFileInfo" child
// of the root; it points into the block. Null when there is none. The block must start on a
// 32-bit boundary, as resource data does.
const wchar_t* find_product_id(const void* block, std::size_t size) noexcept;

} // namespace zel::product
