#pragma once

#include <juce_core/juce_core.h>

namespace tumbrix
{

/** Where the editor's link goes: the maker's web site. The domain is set here and nowhere else. */
namespace makerSite
{
    static constexpr const char* domain = "quorvel.example";
    static constexpr const char* path = "/";
    static constexpr const char* query = "?ref=tumbrix";

    /** The secure address the link opens, with the query that says where the visitor came from. */
    inline juce::String address()
    {
        return juce::String ("https://") + domain + path + query;
    }
} // namespace makerSite

} // namespace tumbrix
