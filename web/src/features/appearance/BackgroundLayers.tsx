import { cssUrl } from "../../ui/cssUrl";

export interface BackgroundLayersProps {
  bgImage: string;
  bgIsVideo: boolean;
  /** The current track's cover, the backdrop while no custom background is set. */
  coverUrl: string | undefined;
}

export function BackgroundLayers({ bgImage, bgIsVideo, coverUrl }: BackgroundLayersProps) {
  const image = bgImage !== "" ? bgImage : coverUrl ?? "";
  return (
    <>
      {bgImage !== "" && bgIsVideo ? (
        <video className="bg-layer bg-video" src={bgImage} autoPlay loop muted playsInline />
      ) : (
        <div className="bg-layer" style={image !== "" ? { backgroundImage: cssUrl(image) } : undefined} />
      )}
      <div className="bg-overlay" />
    </>
  );
}
