// A minimal host: three capitals into one file.
#include <pinscribe/pinscribe.h>

#include <cstdio>

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "capitals.kml";
  try {
    MakeKMLFileBegin(path);
    MakeKMLHeader("Capitals", "Three capitals");
    MakeKMLStyle(1, 0x0000FF);  // red
    MakeKMLDataBegin("Europe");
    // Longitude comes before latitude: Berlin lies at 13.405 east, 52.52 north.
    MakeKMLPoint("Berlin", "smL1", 13.405, 52.52);
    MakeKMLPoint("Paris", "smL1", 2.3522, 48.8566);
    MakeKMLPoint("Rome", "smL1", 12.4964, 41.9028);
    MakeKMLDataEnd();
    MakeKMLFileEnd();
  } catch (const pinscribe::EInOutError& e) {
    // The cast hands %d the int it requires, since printf arguments are not converted to fit the
    // format.
    std::fprintf(stderr, "%s: error %d: %s\n", path, static_cast<int>(e.code()), e.what());
    return 1;
  }
  // Reached only when no call above threw, the closing MakeKMLFileEnd included.
  std::printf("wrote %s\n", path);
  return 0;
}
