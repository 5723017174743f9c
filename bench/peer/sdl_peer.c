/* The program's picture drawn the way a careful native programmer would
 * write it with nothing but SDL2: the floor the program is measured against
 * (bench/idle_watch.cpp --peer, bench/peer_click_watch.cpp).
 *
 * - SDL_INIT_VIDEO only; one resizable window with a 320 x 240 client area.
 *   It borrows the program's title, "Quorvalene", so the outside watchers,
 *   which find the window by its title, watch it as they watch the program.
 * - It blocks in SDL_WaitEvent with no timeout. Only an expose, a size
 *   change or a left click on the square changes the picture; then, once
 *   the events already queued are read too, it fills the window surface in
 *   software and calls SDL_UpdateWindowSurface at once. Nothing else wakes
 *   it and nothing else is drawn.
 * - The picture is the program's default view: a blue (0x0000FF) background
 *   and the white unit square on the ground plane, seen by the program's
 *   start-up camera (scene/main_frame.cpp: eye (0.5, 1, -2) looking at
 *   (0.5, 0, 0), up +Y, left-handed, a vertical field of view of pi/4 and
 *   the aspect of the client area), with pixel centres at integer
 *   coordinates as the program's rasterizer and picking take them. The
 *   projection is written out below; nothing of the program is linked.
 * - A left click inside the square gives it a new random colour (see
 *   SDL_PEER_ROWS below for what is redrawn then). There is
 *   no orbit camera: right-drags and the wheel do nothing here, the
 *   measurements never use them against the peer.
 * - Closing the window or SIGTERM (SDL turns it into SDL_QUIT) ends it with
 *   status 0.
 */
#include <SDL.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Built as sdl_peer_rows (SDL_PEER_ROWS=1), a click redraws only the
 * square and sends only its rows (SDL_UpdateWindowSurfaceRects), as the
 * program itself does; sdl_peer redraws and sends the whole window. */
#ifndef SDL_PEER_ROWS
#define SDL_PEER_ROWS 0
#endif
static const int kRecolourSquareOnly = SDL_PEER_ROWS;

typedef struct {
    double x, y, z;
} Vec3;

static Vec3 Sub(Vec3 a, Vec3 b) { return (Vec3){a.x - b.x, a.y - b.y, a.z - b.z}; }
static double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static Vec3 Cross(Vec3 a, Vec3 b) {
    return (Vec3){a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static Vec3 Normalized(Vec3 a) {
    const double n = sqrt(Dot(a, a));
    return (Vec3){a.x / n, a.y / n, a.z / n};
}

/* The square's corners on the screen of a width x height client area, in
 * order around it. Every corner is in front of the eye, so no clipping. */
static void SquareOnScreen(int width, int height, double sx[4], double sy[4]) {
    const Vec3 eye = {0.5, 1.0, -2.0}, at = {0.5, 0.0, 0.0}, up = {0.0, 1.0, 0.0};
    const Vec3 zAxis = Normalized(Sub(at, eye));
    const Vec3 xAxis = Normalized(Cross(up, zAxis));
    const Vec3 yAxis = Cross(zAxis, xAxis);
    const double yScale = 1.0 / tan(M_PI / 8.0); /* field of view pi / 4 */
    const double xScale = yScale / ((double)width / (double)height);
    const Vec3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        const Vec3 d = Sub(corners[i], eye);
        const double depth = Dot(zAxis, d);
        sx[i] = (1.0 + xScale * Dot(xAxis, d) / depth) * width * 0.5;
        sy[i] = (1.0 - yScale * Dot(yAxis, d) / depth) * height * 0.5;
    }
}

/* The columns [*left, *right) of row y whose pixel centres lie inside the
 * quad (convex, so one run per row); false when none do. */
static int RowInside(const double sx[4], const double sy[4], double y, double* left, double* right) {
    int found = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double y0 = sy[i] < sy[j] ? sy[i] : sy[j], y1 = sy[i] < sy[j] ? sy[j] : sy[i];
        if (sy[i] == sy[j] || y < y0 || y >= y1) continue;
        const double x = sx[i] + (y - sy[i]) * (sx[j] - sx[i]) / (sy[j] - sy[i]);
        if (!found || x < *left) *left = x;
        if (!found || x > *right) *right = x;
        found = 1;
    }
    return found && *right > *left;
}

static int Inside(int width, int height, int x, int y) {
    double sx[4], sy[4], left = 0, right = 0;
    SquareOnScreen(width, height, sx, sy);
    return RowInside(sx, sy, y, &left, &right) && x >= left && x < right;
}

/* The whole picture, or with `squareOnly` the square alone (its outline
 * has not moved, only its colour), sending the server only the rows it
 * spans. */
static int Draw(SDL_Window* window, Uint32 squareRgb, int squareOnly) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == NULL) return -1;
    double sx[4], sy[4];
    SquareOnScreen(surface->w, surface->h, sx, sy);
    const Uint32 blue = SDL_MapRGB(surface->format, 0, 0, 255);
    const Uint32 square = SDL_MapRGB(surface->format, (Uint8)(squareRgb >> 16), (Uint8)(squareRgb >> 8), (Uint8)squareRgb);
    if (!squareOnly) SDL_FillRect(surface, NULL, blue);
    int top = surface->h, bottom = 0;
    for (int y = 0; y < surface->h; ++y) {
        double left = 0, right = 0;
        if (!RowInside(sx, sy, y, &left, &right)) continue;
        int x0 = (int)ceil(left), x1 = (int)ceil(right);
        if (x0 < 0) x0 = 0;
        if (x1 > surface->w) x1 = surface->w;
        if (x1 <= x0) continue;
        const SDL_Rect run = {x0, y, x1 - x0, 1};
        SDL_FillRect(surface, &run, square);
        if (y < top) top = y;
        bottom = y + 1;
    }
    if (!squareOnly) return SDL_UpdateWindowSurface(window);
    if (bottom <= top) return 0;
    const SDL_Rect rows = {0, top, surface->w, bottom - top};
    return SDL_UpdateWindowSurfaceRects(window, &rows, 1);
}

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "sdl_peer: %s\n", SDL_GetError());
        return 1;
    }
    /* Software pixels want X11's shared-memory framebuffer, not a GL
     * texture behind the surface (what SDL picks by default when it can). */
    if (strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    /* No drags here: SDL's grab of the pointer on every press (a round trip
     * to the server, and its release on the button's) would buy nothing. */
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_Window* window = SDL_CreateWindow("Quorvalene", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                          SDL_WINDOW_RESIZABLE);
    if (window == NULL) {
        fprintf(stderr, "sdl_peer: cannot make a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    Uint32 squareRgb = 0xFFFFFF;
    /* dirty: the whole picture is to be drawn; recoloured: the square's only. */
    int dirty = 1, recoloured = 0, quit = 0, status = 0;
    while (!quit) {
        SDL_Event event;
        if (!SDL_WaitEvent(&event)) {
            fprintf(stderr, "sdl_peer: %s\n", SDL_GetError());
            status = 1;
            break;
        }
        do {
            if (event.type == SDL_QUIT) {
                quit = 1;
            } else if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                         event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                dirty = 1;
            } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
                int width = 0, height = 0;
                SDL_GetWindowSize(window, &width, &height);
                if (width > 0 && height > 0 && Inside(width, height, event.button.x, event.button.y)) {
                    Uint32 next;
                    do next = (Uint32)(rand() & 0xFFFFFF);
                    while (next == squareRgb);
                    squareRgb = next;
                    recoloured = 1;
                }
            }
        } while (SDL_PollEvent(&event));
        if ((dirty || recoloured) && !quit) {
            if (Draw(window, squareRgb, !dirty && kRecolourSquareOnly) != 0) {
                fprintf(stderr, "sdl_peer: cannot draw: %s\n", SDL_GetError());
            }
            dirty = recoloured = 0;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
