// A stand-in for a loader installer jar, run by the real JVM in tests. What it
// does is read from entries of its own jar under "fixture/":
//   stdout, stderr   text printed first
//   spam             a byte count written to both streams, interleaved in
//                    64 KiB pieces (a reader of one stream at a time blocks it)
//   version-id       with version.json: written as versions/<id>/<id>.json
//   files            one path a line, each written under libraries/ as a jar
//   tail             text printed on standard error last
//   hang             instead of ending: starts "sleep" as a helper process,
//                    writes its process id to installer-helper.pid in the game
//                    folder (through a temporary name) and waits for good
//   exit             the exit code (0 without it)
// Every run appends "<working folder>|<arguments>|<useSystemProxies>" to
// installer-runs.txt in the game folder.
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

public class FixtureInstaller {
  static String entry(String name) throws IOException {
    InputStream in = FixtureInstaller.class.getResourceAsStream("/fixture/" + name);
    if (in == null) return null;
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    byte[] buffer = new byte[8192];
    for (int got; (got = in.read(buffer)) > 0; ) bytes.write(buffer, 0, got);
    in.close();
    return new String(bytes.toByteArray(), StandardCharsets.UTF_8);
  }

  static void writeJar(Path file) throws IOException {
    Files.createDirectories(file.getParent());
    ZipOutputStream zip = new ZipOutputStream(new FileOutputStream(file.toFile()));
    zip.putNextEntry(new ZipEntry("made-by-fixture.txt"));
    zip.write(file.getFileName().toString().getBytes(StandardCharsets.UTF_8));
    zip.closeEntry();
    zip.close();
  }

  public static void main(String[] args) throws Exception {
    if (args.length != 2 || !args[0].equals("--installClient")) {
      System.err.println("usage: --installClient <game folder>");
      System.exit(64);
    }
    Path game = Paths.get(args[1]);
    String run = new File("").getAbsolutePath() + "|" + String.join(" ", args) + "|"
        + System.getProperty("java.net.useSystemProxies") + "\n";
    Files.write(game.resolve("installer-runs.txt"), run.getBytes(StandardCharsets.UTF_8),
        StandardOpenOption.CREATE, StandardOpenOption.APPEND);

    String out = entry("stdout");
    if (out != null) System.out.print(out);
    String err = entry("stderr");
    if (err != null) System.err.print(err);
    String spam = entry("spam");
    if (spam != null) {
      long left = Long.parseLong(spam.trim());
      byte[] piece = new byte[64 * 1024];
      java.util.Arrays.fill(piece, (byte) 'x');
      for (int i = 1023; i < piece.length; i += 1024) piece[i] = '\n';
      while (left > 0) {
        int size = (int) Math.min(left, piece.length);
        System.out.write(piece, 0, size);
        System.out.flush();
        System.err.write(piece, 0, size);
        System.err.flush();
        left -= size;
      }
    }
    String id = entry("version-id");
    if (id != null) {
      Path folder = game.resolve("versions").resolve(id);
      Files.createDirectories(folder);
      Files.write(folder.resolve(id + ".json"), entry("version.json").getBytes(StandardCharsets.UTF_8));
    }
    String files = entry("files");
    if (files != null) {
      for (String line : files.split("\n")) {
        if (!line.isEmpty()) writeJar(game.resolve("libraries").resolve(line));
      }
    }
    String tail = entry("tail");
    if (tail != null) System.err.print(tail);
    System.out.flush();
    System.err.flush();
    if (entry("hang") != null) {
      Process helper = new ProcessBuilder("sleep", "100000").start();
      Path part = game.resolve("installer-helper.pid.part");
      Files.write(part, Long.toString(helper.pid()).getBytes(StandardCharsets.UTF_8));
      Files.move(part, game.resolve("installer-helper.pid"), java.nio.file.StandardCopyOption.ATOMIC_MOVE);
      Thread.sleep(Long.MAX_VALUE);
    }
    String exit = entry("exit");
    System.exit(exit == null ? 0 : Integer.parseInt(exit.trim()));
  }
}
