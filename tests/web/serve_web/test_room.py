"""Who holds the connection slots, and who makes room at the cap."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from serve_web.room import FRESH_SECONDS, Room  # noqa: E402


class Room_(unittest.TestCase):
    def full_room(self, *names):
        room = Room(len(names))
        for when, name in enumerate(names):
            room.enter(name, when)
        return room

    def test_room_is_made_only_at_the_cap(self):
        room = Room(2)
        room.enter("a", 0)
        self.assertTrue(room.enterable())
        self.assertIsNone(room.make_room(5))
        room.enter("b", 1)
        self.assertTrue(room.full())
        self.assertEqual(room.make_room(5), "a")
        self.assertFalse(room.full())

    def test_the_quietest_waiting_one_goes(self):
        # (what happens after a, b, c enter at 0, 1, 2; who goes)
        cases = [
            ("nothing", [], "a"),
            ("a heard later", [("heard", "a", 3)], "b"),
            ("a and b heard later", [("heard", "a", 3), ("heard", "b", 4)], "c"),
            ("a busy", [("busy", "a")], "b"),
            ("a busy, then waiting again late", [("busy", "a"), ("waiting", "a", 9)], "b"),
            ("a and b busy", [("busy", "a"), ("busy", "b")], "c"),
            ("a gone", [("leave", "a")], None),   # there is room again
        ]
        for what, steps, goes in cases:
            with self.subTest(what):
                room = self.full_room("a", "b", "c")
                for step in steps:
                    getattr(room, step[0])(*step[1:])
                self.assertEqual(room.make_room(10), goes)
                if goes is not None:
                    self.assertNotIn(goes, room.holders)

    def test_busy_ones_never_make_room(self):
        room = self.full_room("a", "b")
        room.busy("a")
        room.busy("b")
        self.assertFalse(room.enterable())
        self.assertIsNone(room.make_room(10))
        self.assertEqual(room.holders, {"a", "b"})
        room.heard("a", 11)   # a busy one heard stays busy
        self.assertIsNone(room.make_room(12))

    def test_one_with_unread_bytes_is_skipped_and_counts_as_heard(self):
        room = self.full_room("a", "b", "c")
        self.assertEqual(room.make_room(10, lambda name: name == "a"), "b")
        room.enter("d", 11)
        # a was heard at 10, so c (2) is quieter now.
        self.assertEqual(room.make_room(12), "c")

    def test_nobody_goes_when_every_waiting_one_has_unread_bytes(self):
        room = self.full_room("a", "b")
        self.assertIsNone(room.make_room(10, lambda name: True))
        self.assertEqual(room.holders, {"a", "b"})

    def test_one_that_has_sent_nothing_yet_keeps_its_slot_for_a_moment(self):
        # a and b came at 0 and 0.1 and sent nothing; a newcomer at 0.2 waits.
        room = Room(2)
        room.enter("a", 0.0)
        room.enter("b", 0.1)
        self.assertTrue(room.enterable())
        self.assertIsNone(room.make_room(0.2))
        self.assertAlmostEqual(room.seconds_until_one_is_stale(0.2), FRESH_SECONDS - 0.2)
        # Once past the moment, the quieter goes.
        self.assertEqual(room.make_room(FRESH_SECONDS), "a")
        self.assertAlmostEqual(room.seconds_until_one_is_stale(FRESH_SECONDS), 0.1)

    def test_one_that_has_sent_part_of_a_request_may_go_at_once(self):
        room = Room(2)
        room.enter("a", 0.0)
        room.enter("b", 0.0)
        room.heard("b", 0.1)
        self.assertEqual(room.make_room(0.2), "b")

    def test_one_idle_after_an_answer_may_go_at_once(self):
        room = Room(2)
        room.enter("a", 0.0)
        room.enter("b", 0.0)
        room.heard("a", 0.0)
        room.busy("a")
        room.waiting("a", 0.1)
        self.assertEqual(room.make_room(0.2), "a")

    def test_waiting_after_leaving_does_not_come_back(self):
        room = self.full_room("a", "b")
        room.leave("a")
        room.waiting("a", 5)
        self.assertEqual(room.holders, {"b"})
        self.assertNotIn("a", room.quiet_since)


if __name__ == "__main__":
    unittest.main()
