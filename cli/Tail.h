#pragma once

#include "Arguments.h"
#include "Rendering.h"

namespace tumbrix::cli
{

/** The longest fixed tail --tail takes, in seconds. */
constexpr double longestFixedTailSeconds = 600.0;

/** --tail SECONDS (0 to 600) or --tail auto; nothing when it is not given. */
std::optional<TailLength> readTail (FlagReader& flags);

} // namespace tumbrix::cli
