#pragma once

#include "MakerSite.h"

#include <juce_core/juce_core.h>

namespace tumbrix
{

/** The fixed values of the e-mail sign-up: where submissions go, what they say about themselves and
    which environment variable may point them elsewhere for one run. Set here and nowhere else.
*/
namespace signupSettings
{
    /** The form-to-mail relay: "/ajax/" followed by the list recipient's address. */
    static constexpr const char* relayEndpoint = "https://relay.quorvel.example/ajax/news@quorvel.example";

    /** Replaces the relay endpoint for one run (tests, end-to-end checks) when it names this machine. */
    static constexpr const char* endpointVariable = "TUMBRIX_SIGNUP_ENDPOINT";

    static constexpr const char* subject = "Tumbrix: new free user";
    static constexpr int connectionTimeoutMs = 120000;

#if JUCE_MAC
    static constexpr const char* system = "Mac";
#elif JUCE_WINDOWS
    static constexpr const char* system = "Windows";
#else
    static constexpr const char* system = "Linux";
#endif

    /** The maker's web site, scheme and host only: sent as the request's Origin. The domain is the
        one the editor's link goes to.
    */
    inline juce::String siteOrigin()
    {
        return juce::String ("https://") + makerSite::domain;
    }
} // namespace signupSettings

} // namespace tumbrix
