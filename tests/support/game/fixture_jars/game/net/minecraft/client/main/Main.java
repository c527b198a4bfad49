package net.minecraft.client.main;

// Stands in for the game's own main class, so that a launch of a real version
// description starts the fixture game.
public final class Main {
    public static void main(String[] args) throws Exception {
        zelvik.fixture.FixtureGame.main(args);
    }
}
