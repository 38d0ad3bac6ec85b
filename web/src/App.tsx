export default function App() {
  return <div className="app app-page-home" />;
}
