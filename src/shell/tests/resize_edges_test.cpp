// Which resize edge lies under a point of a frameless window.

#include <gtest/gtest.h>

#include <optional>

#include "shell/platform/gtk/resize_edges.h"

namespace {

using shell::platform::gtk::ResizeEdges;

TEST(ResizeEdges, EdgesCornersAndTheInside) {
  constexpr int kWidth = 1280, kHeight = 800;
  struct Case {
    double x, y;
    std::optional<GdkWindowEdge> edge;
  };
  const Case cases[] = {
      {640, 400, std::nullopt},  // the page
      {640, 6, std::nullopt},    // just below the top edge: the title bar's
      {6, 400, std::nullopt},    // just inside the left edge
      {640, 0, GDK_WINDOW_EDGE_NORTH},
      {640, 5.5, GDK_WINDOW_EDGE_NORTH},
      {640, 799, GDK_WINDOW_EDGE_SOUTH},
      {0, 400, GDK_WINDOW_EDGE_WEST},
      {1279, 400, GDK_WINDOW_EDGE_EAST},
      {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
      {15, 2, GDK_WINDOW_EDGE_NORTH_WEST},  // a corner reaches along the top edge
      {2, 15, GDK_WINDOW_EDGE_NORTH_WEST},  // and down the left one
      {16, 2, GDK_WINDOW_EDGE_NORTH},       // past it: the edge
      {1279, 0, GDK_WINDOW_EDGE_NORTH_EAST},
      {0, 799, GDK_WINDOW_EDGE_SOUTH_WEST},
      {1279, 799, GDK_WINDOW_EDGE_SOUTH_EAST},
      {1270, 797, GDK_WINDOW_EDGE_SOUTH_EAST},
      {1263, 797, GDK_WINDOW_EDGE_SOUTH},
      {-1, 400, std::nullopt},  // outside the window
      {1280, 400, std::nullopt},
      {640, 800, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResizeEdges::edge_at(c.x, c.y, kWidth, kHeight), c.edge) << c.x << "," << c.y;
  }
}

}  // namespace
