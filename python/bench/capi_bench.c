/* The benchmark's document through the C API alone, for the Python figures to be set
   against: N placemarks in batches of 1024, names made as the Python rows make them.
     capi_bench N PATH    prints the seconds taken */
#include <pinscribe/writer.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kBatch = 1024 };

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const long n = atol(argv[1]);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pinscribe_writer* w = NULL;
  int code = pinscribe_open(&w, argv[2], NULL);
  if (code == 0) code = pinscribe_document(w, "Bench", NULL, 0);
  const pinscribe_style style = {sizeof style, "s", 0xFF0000FFu, 1.0, NULL, 0, 0};
  if (code == 0) code = pinscribe_add_style(w, &style);
  if (code == 0) code = pinscribe_begin_folder(w, "Points");
  static char names[kBatch][24];
  static pinscribe_placemark batch[kBatch];
  for (long i = 0; code == 0 && i < n; i += kBatch) {
    const long count = n - i < kBatch ? n - i : kBatch;
    for (long j = 0; j < count; ++j) {
      snprintf(names[j], sizeof names[j], "P%ld", i + j);
      batch[j] = (pinscribe_placemark){.size = sizeof(pinscribe_placemark), .name = names[j],
                                       .style = "s", .longitude = (i + j) % 360000 * 0.001 - 180,
                                       .latitude = (i + j) % 180000 * 0.0005 - 45};
    }
    code = pinscribe_add_placemarks(w, batch, (size_t)count, NULL);
  }
  code = code == 0 ? pinscribe_close(w) : (pinscribe_discard(w), code);
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (code != 0) {
    fprintf(stderr, "capi_bench: %s\n", pinscribe_strerror(code));
    return 1;
  }
  printf("%.6f\n", (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
  return 0;
}
