// Texts both faces write.
#ifndef PINSCRIBE_KML_KML_H
#define PINSCRIBE_KML_KML_H

namespace pinscribe::rt {

// The icon of every style unless the host names another.
inline constexpr char kDefaultIconUrl[] = "http://maps.google.com/mapfiles/kml/pal2/icon18.png";

}  // namespace pinscribe::rt

#endif
