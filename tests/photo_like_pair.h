// A small rectified stereo pair drawn with what photographs have and random samples lack: large
// flat regions (one of them saturated), a texture that repeats, shading, sensor noise, and
// objects in front of others that hide parts of them in one image (occlusions).
#ifndef TESTS_PHOTO_LIKE_PAIR_H
#define TESTS_PHOTO_LIKE_PAIR_H

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

// The colour a layer shows at row i, column x of the left image.
struct photo_like_layer {
  int disparity;
  bool (*covers)(int w, int h, int i, int x);
  void (*color)(int w, int h, int i, int x, int rgb[3]);
};

// Back to front: a wall with a texture repeating every 5 columns and a saturated white window,
// a floor of nearly one colour, a shaded box and a disc with diagonal stripes.
inline const photo_like_layer kPhotoLikeLayers[] = {
    {2, [](int, int, int, int) { return true; },
     [](int w, int h, int i, int x, int rgb[3]) {
       static const int tile[5][3] = {
           {140, 60, 50}, {200, 90, 70}, {90, 40, 30}, {170, 150, 120}, {60, 30, 20}};
       const bool window = i >= h / 10 && i < h / 3 && x >= (3 * w) / 5 && x < (4 * w) / 5;
       for (int c = 0; c < 3; ++c) rgb[c] = window ? 255 : tile[((x % 5) + 5) % 5][c] + (i / 4) % 3;
     }},
    {5, [](int, int h, int i, int) { return 3 * i >= 2 * h; },
     [](int, int, int, int x, int rgb[3]) {
       rgb[0] = 120 + x / 8;
       rgb[1] = 110;
       rgb[2] = 90;
     }},
    {9,
     [](int w, int h, int i, int x) {
       return x >= w / 5 && x < w / 5 + w / 4 && 6 * i >= h && 2 * i < h;
     },
     [](int, int, int, int x, int rgb[3]) {
       rgb[0] = 40 + 3 * (x % 32);
       rgb[1] = 160;
       rgb[2] = 60 + x % 7;
     }},
    {12,
     [](int w, int h, int i, int x) {
       const int di = 20 * i - 9 * h, dx = 20 * x - 13 * w;
       return di * di + dx * dx <= 25 * h * h;
     },
     [](int, int, int i, int x, int rgb[3]) {
       const bool stripe = ((i + x) / 3) % 2 == 0;
       rgb[0] = stripe ? 230 : 30;
       rgb[1] = stripe ? 200 : 30;
       rgb[2] = 40;
     }},
};

// The pair (RGB arrays of w x h pixels) and the disparity of each pixel of the left image.
// Pixel (i, j) of the left image shows what pixel (i, j - d) of the right image shows.
inline void make_photo_like_pair(int w, int h, unsigned seed, std::vector<int>* left,
                                 std::vector<int>* right, std::vector<int>* truth = nullptr) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  left->assign(3 * n, 0);
  right->assign(3 * n, 0);
  if (truth != nullptr) truth->assign(n, 0);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-1, 1);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      // The front layer that covers the point, in the left image at column j and in the right
      // image at column j + d of the left one.
      for (int image = 0; image < 2; ++image) {
        const photo_like_layer* front = &kPhotoLikeLayers[0];
        for (const photo_like_layer& layer : kPhotoLikeLayers) {
          const int x = image == 0 ? j : j + layer.disparity;
          if (layer.covers(w, h, i, x)) front = &layer;
        }
        int rgb[3];
        front->color(w, h, i, image == 0 ? j : j + front->disparity, rgb);
        std::vector<int>& out = image == 0 ? *left : *right;
        for (int c = 0; c < 3; ++c) {
          out[3 * (static_cast<std::size_t>(i) * w + j) + c] = std::clamp(rgb[c] + noise(rng), 0, 255);
        }
        if (image == 0 && truth != nullptr) {
          (*truth)[static_cast<std::size_t>(i) * w + j] = front->disparity;
        }
      }
    }
  }
}

#endif  // TESTS_PHOTO_LIKE_PAIR_H
