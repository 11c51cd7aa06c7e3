// Which cookies the engine's own store keeps (http and https pages; vokra
// pages keep theirs through the web-process extension).
#pragma once

namespace engine {

// Accepts cookies from every site the pages use. Call once the web context
// exists (after Initialize).
void AcceptAllCookies();

}  // namespace engine
