#pragma once

namespace zelto {

// On Linux with TZ unset, glibc checks /etc/localtime again on every local-time conversion,
// which made decoding a page of messages several times slower. Pinning TZ to that same file
// keeps the system's zone and lets glibc cache it; a zone change then needs a restart.
// Does nothing when TZ is already set or on other systems.
void pinLocalTimeZone();

} // namespace zelto
