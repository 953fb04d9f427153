// The kit's mouse message, on its own so that the pure gesture rules read it
// without the rest of the kit.
#pragma once

enum mouse_msg_kind { mouse_msg_none, mouse_msg_down, mouse_msg_up, mouse_msg_move, mouse_msg_wheel };
enum mouse_button { mouse_button_none, mouse_button_left, mouse_button_right, mouse_button_mid };

// One press, release, move or wheel turn, at window position (x, y). Shift
// and Ctrl are the keyboard's state when it came; the input loop reads neither.
struct mouse_msg {
    mouse_msg_kind kind = mouse_msg_none;
    mouse_button button = mouse_button_none;
    int wheel = 0;  // 120 per notch; positive turned away from the user
    int x = 0, y = 0;
    bool shift = false, ctrl = false;

    bool is_down() const { return kind == mouse_msg_down; }
    bool is_up() const { return kind == mouse_msg_up; }
    bool is_wheel() const { return kind == mouse_msg_wheel; }
    bool is_left() const { return button == mouse_button_left; }
    bool is_right() const { return button == mouse_button_right; }
    bool is_mid() const { return button == mouse_button_mid; }
};
