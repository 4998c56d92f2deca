#pragma once

// Sizes of the tool bars: the first is the square icon size of every tool bar (22 x 22), the second
// the height of the large capture buttons.
constexpr int TOOLBARSIZE[2] = {22, 60};
