// The named binary resources a program carries (the key map and character-set map images),
// embedded at build time and looked up by name without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qorm {

struct TIpResource {
    std::string_view Name;
    std::span<const std::uint8_t> Data;
};

// A module: the resources of one program image.
using TIpResModule = std::span<const TIpResource>;

// The resource of that name (ASCII case ignored), or nullptr.
const TIpResource* IpFindResource(TIpResModule Module, std::string_view Name) noexcept;

// This program's own resources; defined by the source generated from resources/maps.
TIpResModule IpMainModule() noexcept;

} // namespace qorm
