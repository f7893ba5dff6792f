export function Banner() {
  // @ts-expect-error legacy prop
  return (
    <section style={{ color: "#ff0044" }}>
      <h2>🚀 Launch faster</h2>
      <p>Lorem ipsum dolor sit amet</p>
    </section>
  );
}
